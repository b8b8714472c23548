/*
 * Runs posted jobs on detached threads that take them from the front of one shared queue. post()
 * and run() meet only in that shared state, under its mutex. A thread, once started, loops without
 * end: it waits, takes one job and runs it with the mutex released, so a long job blocks neither
 * post() nor the other threads.
 */
#include "worker_pool.hpp"

#include <cstdio>
#include <exception>

#include "process/thread.hpp"

namespace quorvane_desktop_lib {

WorkerPool::WorkerPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_(max_threads == 0 ? 1 : max_threads), s_(std::make_shared<Shared>()) {}

bool WorkerPool::post(std::function<void()> job) {
    bool spawn = false;
    {
        std::lock_guard lock(s_->mu);
        s_->queue.push_back(std::move(job));
        // A new thread only when every existing one is busy.
        if (s_->idle < s_->queue.size() && s_->threads < max_) {
            // Counted before the start and under the lock, so concurrent posts cannot pass the
            // limit; a failed start takes it back.
            ++s_->threads;
            spawn = true;
        }
    }
    if (!spawn) {
        s_->cv.notify_one();
        return true;
    }
    auto shared = s_;
    if (quorvane_core::process::start_detached(name_, [shared] { run(shared); })) return true;
    std::lock_guard lock(s_->mu);
    --s_->threads;
    if (s_->threads > 0) return true;  // a running thread will take it
    s_->queue.pop_back();
    return false;
}

void WorkerPool::run(const std::shared_ptr<Shared>& s) {
    std::unique_lock lock(s->mu);
    while (true) {
        ++s->idle;
        s->cv.wait(lock, [&] { return !s->queue.empty(); });
        --s->idle;
        auto job = std::move(s->queue.front());
        s->queue.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane-desktop: command worker: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "quorvane-desktop: command worker: unknown failure\n");
        }
        lock.lock();
    }
}

}  // namespace quorvane_desktop_lib
