#include "platform/thread_priority.h"

#include <thread>

#include <gtest/gtest.h>

namespace tulmo::platform {
namespace {

// Only the calling thread is lowered; threads it starts afterwards inherit it.
TEST(ThreadPriority, LowestIsNice19ForThisThreadAndItsLaterThreads) {
    const int before = current_thread_nice();
    int inside = 0, child = 0;
    std::thread t([&] {
        ASSERT_TRUE(set_current_thread_lowest_priority());
        inside = current_thread_nice();
        std::thread grandchild([&] { child = current_thread_nice(); });
        grandchild.join();
    });
    t.join();
    EXPECT_EQ(inside, 19);
    EXPECT_EQ(child, 19);
    EXPECT_EQ(current_thread_nice(), before);
}

}  // namespace
}  // namespace tulmo::platform
