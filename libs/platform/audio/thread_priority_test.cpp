#include "platform/audio/thread_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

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

cpu_set_t current_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    pthread_getaffinity_np(pthread_self(), sizeof set, &set);
    return set;
}

struct Joined {
    bool real_time = false;
    bool joined = false;
    int cpus_inside = 0;
    bool on_shared = false;
    int child_cpus = 0;
    bool restored = false;
};

// A real-time thread that joins the shared CPU runs on it alone, a thread it
// starts meanwhile may use every CPU, and it gets its CPU set back.
Joined join_once() {
    Joined j;
    auto t = base::Thread::spawn("cpu-test", [&] {
        auto priority = ProAudioGuard::enter();
        j.real_time = priority.has_value();
        if (!j.real_time) return;
        const cpu_set_t before = current_cpus();
        {
            auto cpu = SharedCpuGuard::enter();
            j.joined = cpu.has_value();
            if (!j.joined) return;
            const cpu_set_t inside = current_cpus();
            j.cpus_inside = CPU_COUNT(&inside);
            j.on_shared = CPU_ISSET(SharedCpuGuard::shared_cpu(), &inside);
            auto c = base::Thread::spawn("cpu-child", [&] {
                const cpu_set_t mine = current_cpus();
                j.child_cpus = CPU_COUNT(&mine);
            });
            if (c) c->join();
        }
        const cpu_set_t after = current_cpus();
        j.restored = CPU_EQUAL(&before, &after);
    });
    if (t) t->join();
    return j;
}

TEST(SharedCpuGuard, RealTimeThreadsKeepToOneCpuAndGetTheirSetBack) {
    const cpu_set_t all = current_cpus();
    const Joined first = join_once();
    if (!first.real_time) GTEST_SKIP() << "no right to real-time scheduling here";
    ASSERT_TRUE(first.joined);
    const int shared = SharedCpuGuard::shared_cpu();
    const Joined second = join_once();
    ASSERT_TRUE(second.joined);
    EXPECT_EQ(SharedCpuGuard::shared_cpu(), shared) << "the first joiner names the CPU for good";
    for (const Joined& j : {first, second}) {
        EXPECT_EQ(j.cpus_inside, 1);
        EXPECT_TRUE(j.on_shared);
        EXPECT_EQ(j.child_cpus, CPU_COUNT(&all));
        EXPECT_TRUE(j.restored);
    }
}

// An ordinary thread could not move off a busy CPU, and a thread kept off
// the shared CPU stays off it: neither joins nor has its set changed.
TEST(SharedCpuGuard, OrdinaryThreadsAndThreadsKeptElsewhereDoNotJoin) {
    bool ordinary_joined = true, ordinary_kept = false;
    auto t = base::Thread::spawn("cpu-plain", [&] {
        const cpu_set_t before = current_cpus();
        ordinary_joined = SharedCpuGuard::enter().has_value();
        const cpu_set_t after = current_cpus();
        ordinary_kept = CPU_EQUAL(&before, &after);
    });
    ASSERT_TRUE(t.has_value());
    t->join();
    EXPECT_FALSE(ordinary_joined);
    EXPECT_TRUE(ordinary_kept);

    const Joined named = join_once();  // names the shared CPU if nothing has yet
    if (!named.real_time) GTEST_SKIP() << "no right to real-time scheduling here";
    const cpu_set_t all = current_cpus();
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU only";
    bool elsewhere_joined = true;
    auto e = base::Thread::spawn("cpu-elsewhere", [&] {
        auto priority = ProAudioGuard::enter();
        cpu_set_t others = all;
        CPU_CLR(SharedCpuGuard::shared_cpu(), &others);
        pthread_setaffinity_np(pthread_self(), sizeof others, &others);
        elsewhere_joined = SharedCpuGuard::enter().has_value();
    });
    ASSERT_TRUE(e.has_value());
    e->join();
    EXPECT_FALSE(elsewhere_joined);
}

}  // namespace
}  // namespace tulmo::platform::audio
