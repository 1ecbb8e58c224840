// Ring throughput between two threads: the 256-slot SpscRing against a
// mutex-guarded deque carrying the same items in the same run.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/ring.h"

using namespace tulmo::engine;
using Clock = std::chrono::steady_clock;

namespace {

// The items are the numbers 0 to kItems - 1. Their sum is 199,999,990,000,000, far below the limit
// of 64 bits.
constexpr std::uint64_t kItems = 20'000'000;
constexpr std::size_t kCapacity = 256;

// The calling thread is the consumer. The clock starts before the producer thread does and stops
// after its join, as in locked_run, so both times include that cost.
double ring_run() {
    auto [tx, rx] = spsc_ring<std::uint64_t>(kCapacity);
    const auto t0 = Clock::now();
    std::thread producer([&tx = tx] {
        // i advances only after a successful push, so a full ring means trying the same number
        // again, without sleeping.
        for (std::uint64_t i = 0; i < kItems;)
            if (tx.push(i)) ++i;
    });
    std::uint64_t sum = 0;
    for (std::uint64_t n = 0; n < kItems;) {
        if (auto v = rx.pop()) {
            sum += *v;
            ++n;
        }
    }
    producer.join();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (sum != kItems * (kItems - 1) / 2) std::printf("ring lost items!\n");
    return s;
}

double locked_run() {
    std::mutex m;
    std::deque<std::uint64_t> q;
    const auto t0 = Clock::now();
    std::thread producer([&] {
        // The lock is taken anew for each attempt, including those that find the queue full.
        for (std::uint64_t i = 0; i < kItems;) {
            std::lock_guard lock(m);
            if (q.size() < kCapacity) q.push_back(i++);
        }
    });
    std::uint64_t sum = 0;
    for (std::uint64_t n = 0; n < kItems;) {
        std::lock_guard lock(m);
        if (!q.empty()) {
            sum += q.front();
            q.pop_front();
            ++n;
        }
    }
    producer.join();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (sum != kItems * (kItems - 1) / 2) std::printf("queue lost items!\n");
    return s;
}

}  // namespace

int main() {
    const double ring_s = ring_run();
    const double lock_s = locked_run();
    std::printf("spsc ring: %.1f M items/s\n", kItems / ring_s / 1e6);
    std::printf("mutex + deque: %.1f M items/s\n", kItems / lock_s / 1e6);
    // Both runs move the same number of items, so the throughput ratio is the inverse ratio of the
    // times.
    std::printf("ratio ring / mutex throughput: %.2f\n", lock_s / ring_s);
    return 0;
}
