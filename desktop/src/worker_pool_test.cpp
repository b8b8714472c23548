/*
 * Exercises the pool with real threads: blocked jobs must overlap, a throwing job must not cost a
 * thread, and a single thread must keep the posting order. Latches and promises fix the order of
 * events.
 */
#include "worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using quorvane_desktop_lib::WorkerPool;
using namespace std::chrono_literals;

TEST(WorkerPool, LongJobsDoNotHoldTheOthersAndFaultsStayInTheirJob) {
    WorkerPool pool("qv-test-cmd", 4);
    // Three jobs that only end together: they must run at once.
    std::latch all_running(3), release(1);
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pool.post([&] {
            all_running.count_down();
            release.wait();
            ++finished;
        }));
    }
    all_running.wait();
    // Three of the four threads are blocked, so this job and the next share the last one; the next
    // can finish only if that thread survives the throw.
    ASSERT_TRUE(pool.post([] { throw std::runtime_error("a faulty command"); }));
    std::promise<void> later;
    ASSERT_TRUE(pool.post([&] { later.set_value(); }));
    EXPECT_EQ(later.get_future().wait_for(30s), std::future_status::ready);
    release.count_down();
    while (finished.load() < 3) std::this_thread::sleep_for(1ms);
}

TEST(WorkerPool, BeyondItsThreadsJobsQueueInOrder) {
    // With one thread, the order of execution is the order of the queue.
    WorkerPool pool("qv-test-cmd", 1);
    std::mutex mu;
    std::vector<int> order;
    std::promise<void> done;
    for (int i = 0; i < 5; ++i)
        pool.post([&, i] {
            std::lock_guard lock(mu);
            order.push_back(i);
            if (i == 4) done.set_value();
        });
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    std::lock_guard lock(mu);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
