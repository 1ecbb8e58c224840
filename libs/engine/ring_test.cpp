/*
 * Tests the ring's full and empty states, slices and disposal on one thread, then a producer and a
 * consumer running at once. Most cases queue running numbers, so a lost, repeated or reordered
 * element shows up as a mismatch.
 */
#include "engine/ring.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

TEST(SpscRing, FullAndEmptyAcrossManyWraps) {
    auto [tx, rx] = spsc_ring<int>(3);
    int next_in = 0, next_out = 0;
    // Varying fill levels walk the positions through both halves of their
    // double range many times.
    for (int round = 0; round < 50; ++round) {
        // Fill levels cycle through 0, 1, 2 and 3, so every fourth round fills the ring. In all,
        // 73 elements pass through its 6 positions.
        const int n = round % 4;
        for (int i = 0; i < n; ++i) ASSERT_TRUE(tx.push(next_in++));
        if (n == 3) {
            EXPECT_FALSE(tx.push(-1));
            EXPECT_FALSE(tx.has_space());
        }
        EXPECT_EQ(rx.size(), std::size_t(n));
        while (auto v = rx.pop()) EXPECT_EQ(*v, next_out++);
        EXPECT_FALSE(rx.pop().has_value());
        EXPECT_EQ(tx.free_space(), 3u);
    }
    EXPECT_EQ(next_in, next_out);
}

TEST(SpscRing, SlicesStopAtFullAndEmpty) {
    auto [tx, rx] = spsc_ring<float>(5);
    const std::vector<float> in = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(tx.push_slice(in), 5u);
    EXPECT_EQ(tx.push_slice(in), 0u);
    std::vector<float> out(3);
    EXPECT_EQ(rx.pop_slice(out), 3u);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3}));
    // Three slots are free after the pop and two items (6 and 7) are offered, so both fit behind
    // the 4 and 5 still queued.
    EXPECT_EQ(tx.push_slice(std::span(in).subspan(5)), 2u);
    out.assign(10, 0);
    EXPECT_EQ(rx.pop_slice(out), 4u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{4, 5, 6, 7}));
}

std::atomic<int> g_disposed{0};
void count_dispose(int&) noexcept { g_disposed.fetch_add(1); }

TEST(SpscRing, SecondDroppedEndDisposesWhatIsQueued) {
    for (bool producer_first : {true, false}) {
        g_disposed = 0;
        auto [tx, rx] = spsc_ring<int>(8, count_dispose);
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.push(i));
        ASSERT_TRUE(rx.pop().has_value());
        if (producer_first) {
            // Assigning an empty end drops the old one. The first drop only marks the ring, so
            // nothing is disposed of yet.
            tx = {};
            EXPECT_EQ(g_disposed, 0);
            EXPECT_EQ(*rx.pop(), 1);  // the consumer still reads what is there
            rx = {};
        } else {
            rx = {};
            EXPECT_EQ(g_disposed, 0);
            EXPECT_TRUE(tx.push(9));  // the producer can still fill it
            tx = {};
        }
        // Producer first: 5 pushed and 2 popped leave 3. Consumer first: 5 pushed, 1 popped and 1
        // pushed again leave 5.
        EXPECT_EQ(g_disposed, producer_first ? 3 : 5);
    }
}

TEST(SpscRing, TwoThreadsKeepOrderAndLoseNothing) {
    constexpr std::uint64_t kCount = 2'000'000;
    auto [tx, rx] = spsc_ring<std::uint64_t>(256);
    std::thread producer([&tx = tx] {
        std::uint64_t buf[7];
        std::uint64_t next = 0;
        while (next < kCount) {
            // Multiples of 3 go in singly and the rest in batches of up to 7, so both ways of
            // pushing meet a full ring and the wrap at changing offsets.
            if (next % 3 == 0) {
                if (tx.push(next)) ++next;
                continue;
            }
            std::size_t n = 0;
            while (n < 7 && next + n < kCount) {
                buf[n] = next + n;
                ++n;
            }
            // Moves on only by what fitted; the rest of the batch is built again on the next pass.
            next += tx.push_slice(std::span<const std::uint64_t>(buf, n));
        }
    });
    std::uint64_t expect = 0;
    std::uint64_t buf[5];
    bool ok = true;
    while (expect < kCount) {
        if (expect % 2 == 0) {
            // An empty ring yields nothing and the loop tries again. `expect` advances even on a
            // mismatch, so a wrong value fails the test without hanging it.
            if (auto v = rx.pop()) ok &= *v == expect++;
            continue;
        }
        const std::size_t n = rx.pop_slice(buf);
        for (std::size_t i = 0; i < n; ++i) ok &= buf[i] == expect++;
    }
    producer.join();
    EXPECT_TRUE(ok);
    // After the join no push can follow, so anything left here would be a surplus element.
    EXPECT_FALSE(rx.pop().has_value());
}

}  // namespace
}  // namespace tulmo::engine
