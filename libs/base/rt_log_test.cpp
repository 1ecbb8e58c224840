// The audio threads' log queue: records are said in order by the drainer,
// a full queue drops and counts instead of waiting, and producers on several
// threads lose nothing while there is room.

#include "base/rt_log.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::base {
namespace {

std::mutex g_lock;
std::vector<std::uint64_t> g_said;

void remember(const RtLogRecord& r) {
    std::lock_guard lock(g_lock);
    g_said.push_back(r.n[0] * 1000 + r.n[1]);
}

RtLogRecord record(std::uint64_t a, std::uint64_t b) {
    RtLogRecord r;
    r.say = remember;
    r.n[0] = a;
    r.n[1] = b;
    return r;
}

void start_clean() {
    rt_log_drain();
    g_said.clear();
}

TEST(RtLog, FullQueueDropsAndCountsThenDrainsInOrder) {
    start_clean();
    const std::uint64_t dropped = rt_log_dropped();
    for (std::uint64_t i = 0; i < kRtLogRecords + 10; ++i)
        EXPECT_EQ(rt_log(record(0, i)), i < kRtLogRecords) << i;
    EXPECT_EQ(rt_log_dropped() - dropped, 10u);
    EXPECT_EQ(rt_log_drain(), kRtLogRecords);
    ASSERT_EQ(g_said.size(), kRtLogRecords);
    for (std::size_t i = 0; i < g_said.size(); ++i) EXPECT_EQ(g_said[i], i);
    // Room again once drained, and the positions wrap on.
    EXPECT_TRUE(rt_log(record(0, 7)));
    EXPECT_EQ(rt_log_drain(), 1u);
    EXPECT_EQ(g_said.back(), 7u);
}

TEST(RtLog, ProducersOnSeveralThreadsLoseNothingWhileThereIsRoom) {
    start_clean();
    constexpr std::uint64_t kThreads = 4, kEach = kRtLogRecords / kThreads;
    std::vector<std::thread> threads;
    for (std::uint64_t t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (std::uint64_t i = 0; i < kEach; ++i) EXPECT_TRUE(rt_log(record(t, i)));
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(rt_log_drain(), kThreads * kEach);
    for (std::uint64_t t = 0; t < kThreads; ++t) {
        std::vector<std::uint64_t> mine;
        for (std::uint64_t v : g_said)
            if (v / 1000 == t) mine.push_back(v % 1000);
        ASSERT_EQ(mine.size(), kEach) << t;
        // Each thread's own records keep their order.
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << t;
    }
}

}  // namespace
}  // namespace tulmo::base
