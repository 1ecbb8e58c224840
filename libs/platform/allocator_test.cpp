#include "platform/allocator.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::platform {
namespace {

// Threads that each allocate while all of them live share the capped arenas
// instead of making one each.
TEST(Allocator, ArenasStayWithinTheCapWhileManyThreadsAllocate) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator has no arenas";
#endif
    limit_allocator_arenas(2);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            auto block = std::make_unique<char[]>(4096);
            block[0] = 1;
            ++ready;
            while (!go) std::this_thread::yield();
        });
    }
    while (ready < 16) std::this_thread::yield();
    const int arenas = allocator_arena_count();
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_GE(arenas, 1);
    EXPECT_LE(arenas, 2);
}

}  // namespace
}  // namespace tulmo::platform
