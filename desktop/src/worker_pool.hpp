#pragma once
// A small pool of named worker threads with a FIFO queue: the named commands
// run here so the window's event loop never waits for one.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quorvane_desktop_lib {

class WorkerPool {
public:
    // Up to `max_threads` threads named `name`, started as work arrives.
    WorkerPool(std::string name, std::size_t max_threads);
    // Queues `job`. A job that throws only loses its own result. False when
    // no thread exists and none could be started: the job is then dropped.
    bool post(std::function<void()> job);

private:
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::function<void()>> queue;
        std::size_t threads = 0;
        std::size_t idle = 0;
    };
    static void run(const std::shared_ptr<Shared>& s);

    std::string name_;
    std::size_t max_;
    // Shared with the detached threads, which outlive the pool at exit.
    std::shared_ptr<Shared> s_;
};

}  // namespace quorvane_desktop_lib
