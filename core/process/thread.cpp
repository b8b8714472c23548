#include "process/thread.hpp"

#include <pthread.h>
#include <thread>

namespace quorvane_core::process {

bool start_detached(std::string name, std::move_only_function<void()> body) {
    try {
        std::thread t([name = std::move(name), body = std::move(body)]() mutable noexcept {
            if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            try {
                body();
            } catch (...) {
                // A fault in one run's worker must not end the application.
            }
            body = nullptr;  // release what the body holds before the thread ends
        });
        t.detach();
        return true;
    } catch (...) {
        return false;  // std::system_error when the system has no thread to give
    }
}

}  // namespace quorvane_core::process
