// The system-call watch: a call inside the scope is counted and still made,
// one outside is not counted, and threads that never installed it are
// untouched.

#include "platform/testing/syscall_watch.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tulmo::platform::testing {
namespace {

TEST(SyscallWatch, CountsCallsInsideTheScopeAndStillMakesThem) {
    bool installed = false;
    SyscallCounts inside{};
    ssize_t written_in = -1, written_out = -1;
    std::thread t([&] {
        installed = install_syscall_watch();
        if (!installed) return;
        const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        reset_syscall_counts();
        written_out = ::write(fd, "x", 1);
        {
            SyscallScope scope;
            written_in = ::write(fd, "abc", 3);  // the deliberately bad call
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        inside = syscall_counts();
        ::close(fd);
    });
    t.join();
    if (!installed) GTEST_SKIP() << "no seccomp filter here (or under a sanitizer)";
    EXPECT_EQ(written_out, 1);
    EXPECT_EQ(written_in, 3);
    EXPECT_EQ(inside.write, 1u);
    EXPECT_EQ(inside.clock_nanosleep, 1u);
    EXPECT_EQ(inside.total(), 2u);
    // This thread never installed it: a write here is neither trapped nor
    // counted, inside a scope or not.
    reset_syscall_counts();
    {
        SyscallScope scope;
        std::fflush(stdout);
        EXPECT_EQ(::write(STDOUT_FILENO, "", 0), 0);
    }
    EXPECT_EQ(syscall_counts().total(), 0u);
}

}  // namespace
}  // namespace tulmo::platform::testing
