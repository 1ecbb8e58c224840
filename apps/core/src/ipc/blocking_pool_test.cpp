/*
 * Holds jobs at a gate to see how many run at once, then opens it and watches them finish. Short
 * keep-alive times let the tests see idle threads end without a long wait.
 */
#include "ipc/blocking_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/thread.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;

// A gate the jobs wait at until the test opens it.
struct Gate {
    // Guards both the open flag and the count of arrivals.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    void wait() {
        std::unique_lock lock(m);
        ++waiting;
        // Jobs and the test wait on the same condition variable, so waking just one could wake
        // another job instead of the test.
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    bool wait_for_waiting(int n) {
        std::unique_lock lock(m);
        // The time limit turns a job that never arrives into a failed check instead of a hang.
        return cv.wait_for(lock, 5s, [&] { return waiting >= n; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

// Polls up to 500 times with 10 ms pauses, about five seconds, then checks one last time.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST(BlockingPool, BlockedJobsEachGetTheirOwnNamedThread) {
    BlockingPool pool("tulmo-test-pool", 16, 50);
    Gate gate;
    std::atomic<int> done{0};
    std::mutex names_mutex;
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(pool.submit([&] {
            {
                std::lock_guard lock(names_mutex);
                names.emplace_back(base::current_thread_name());
            }
            gate.wait();
            ++done;
        }));
    }
    // Every job is held at the gate, so eight arrivals need eight threads; a reused thread could
    // not bring a second job here.
    ASSERT_TRUE(gate.wait_for_waiting(8)) << "eight blocked jobs run at once";
    EXPECT_EQ(pool.thread_count(), 8u);
    gate.release();
    ASSERT_TRUE(eventually([&] { return done == 8; }));
    // Read without the mutex: each job stored its name before it raised the counter, and all eight
    // have done so.
    for (const auto& n : names) EXPECT_EQ(n, "tulmo-test-pool");
}

TEST(BlockingPool, BeyondTheLimitJobsWaitForAFreeThreadAndIdleThreadsEnd) {
    BlockingPool pool("tulmo-test-pool", 2, 50);
    Gate gate;
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(pool.submit([&] {
            gate.wait();
            ++done;
        }));
    }
    ASSERT_TRUE(gate.wait_for_waiting(2));
    // Gives a third job time to reach the gate if the limit did not hold.
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard lock(gate.m);
        EXPECT_EQ(gate.waiting, 2) << "no more than the limit at once";
    }
    EXPECT_EQ(pool.thread_count(), 2u);
    gate.release();
    ASSERT_TRUE(eventually([&] { return done == 5; }));
    // After 50 ms without work both threads leave, which brings the count back to zero.
    EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
    // And the pool starts threads again afterwards.
    ASSERT_TRUE(pool.submit([&] { ++done; }));
    EXPECT_TRUE(eventually([&] { return done == 6; }));
}

}  // namespace
}  // namespace tulmo::core
