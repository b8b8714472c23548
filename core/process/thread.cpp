#include "process/thread.hpp"

#include <pthread.h>

#include <memory>

namespace quorvane_core::process {

namespace {

// The workers read a pipe, wait for a child, probe a URL or persist a run:
// half a megabyte of stack is ample. The default (8 MiB per thread, three
// threads per run) is only address space, but it is what people read first.
constexpr std::size_t worker_stack_bytes = 512 * 1024;

struct Work {
    std::string name;
    std::move_only_function<void()> body;
};

void* run_work(void* arg) noexcept {
    std::unique_ptr<Work> work(static_cast<Work*>(arg));
    if (!work->name.empty()) pthread_setname_np(pthread_self(), work->name.substr(0, 15).c_str());
    try {
        work->body();
    } catch (...) {
        // A fault in one run's worker must not end the application.
    }
    work.reset();  // release what the body holds before the thread ends
    return nullptr;
}

}  // namespace

bool start_detached(std::string name, std::move_only_function<void()> body) {
    std::unique_ptr<Work> work;
    try {
        work = std::make_unique<Work>(Work{std::move(name), std::move(body)});
    } catch (...) {
        return false;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, worker_stack_bytes);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, run_work, work.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;  // the system has no thread to give; the body never runs
    work.release();             // the thread owns it now
    return true;
}

}  // namespace quorvane_core::process
