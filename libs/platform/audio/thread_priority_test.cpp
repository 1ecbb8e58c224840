#include "platform/audio/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include "base/thread.h"

namespace tulmo::platform::audio {
namespace {

int current_policy() {
    int policy = -1;
    sched_param p{};
    pthread_getschedparam(pthread_self(), &policy, &p);
    return policy;
}

// The guard holds its thread in real time and puts it back when dropped;
// a thread started meanwhile is an ordinary one.
TEST(ProAudioGuard, HoldsItsThreadAloneAndRestoresIt) {
    int inside = -1, child = -1, after = -1;
    bool entered = false;
    auto t = base::Thread::spawn("prio-test", [&] {
        {
            auto guard = ProAudioGuard::enter();
            entered = guard.has_value();
            if (!entered) return;
            inside = current_policy();
            auto c = base::Thread::spawn("prio-child", [&] { child = current_policy(); });
            ASSERT_TRUE(c.has_value());
            c->join();
        }
        after = current_policy();
    });
    ASSERT_TRUE(t.has_value());
    t->join();
    if (!entered) GTEST_SKIP() << "no right to real-time scheduling here";
    EXPECT_EQ(inside, SCHED_FIFO);
    EXPECT_EQ(child, SCHED_OTHER);
    EXPECT_EQ(after, SCHED_OTHER);
}

}  // namespace
}  // namespace tulmo::platform::audio
