/*
 * Runs small sh scripts through run_captured_bounded and checks each way a run can end. Scripts
 * that would sleep for 600 seconds come with a limit on the elapsed time where a prompt end
 * matters. Two tests also learn a grandchild's pid and wait for it to disappear, which shows that
 * the kill reached the whole group.
 */
#include "platform/bounded_run.h"

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>

#include "base/clock.h"
#include "platform/testing/test_support.h"

namespace tulmo::platform {
namespace {

SpawnOptions sh(const std::string& script) { return SpawnOptions{.argv = {"sh", "-c", script}}; }

TEST(BoundedRun, ExitedRunGivesStatusAndOutput) {
    auto run = run_captured_bounded(sh("echo hallo; exit 3"), RunBounds{});
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->end, RunEnd::Exited);
    EXPECT_EQ(run->status, 3);
    EXPECT_EQ(run->output, "hallo\n");
}

TEST(BoundedRun, TimeOutKillsTheWholeGroup) {
    // The grandchild's pid goes to a file first; then both hang.
    testing::TempDir dir;
    const auto pid_file = dir.path() / "pid";
    const std::int64_t t0 = base::monotonic_ms();
    // exec turns the shell itself into the second sleep, so one child and one grandchild are left
    // to kill.
    auto run = run_captured_bounded(
        sh("sleep 600 & echo $! > '" + pid_file.string() + "'; exec sleep 600"),
        RunBounds{.timeout_ms = 300});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->end, RunEnd::TimedOut);
    EXPECT_LT(base::monotonic_ms() - t0, 3000);
    std::ifstream in(pid_file);
    pid_t grandchild = 0;
    ASSERT_TRUE(in >> grandchild);
    EXPECT_TRUE(testing::wait_gone(grandchild, 5000));
}

TEST(BoundedRun, TooMuchOutputIsCut) {
    // 2 MiB against a cap of 1 MiB; the sleep keeps the child from ending by itself first.
    auto run = run_captured_bounded(sh("head -c 2097152 /dev/zero; sleep 600"),
                                    RunBounds{.timeout_ms = 10'000, .max_output = 1 << 20});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->end, RunEnd::TooMuchOutput);
    EXPECT_TRUE(run->output.empty());
}

TEST(BoundedRun, StopFlagEndsTheWait) {
    base::QuitFlag quit;
    // Set 100 ms into the run, so it is noticed at the latest one poll slice (200 ms) later.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        quit.set();
    });
    const std::int64_t t0 = base::monotonic_ms();
    auto run =
        run_captured_bounded(sh("exec sleep 600"), RunBounds{.timeout_ms = 60'000, .stop = &quit});
    setter.join();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->end, RunEnd::Stopped);
    EXPECT_LT(base::monotonic_ms() - t0, 2000);
}

TEST(BoundedRun, ABackgroundChildHoldingTheOutputIsKilledAtTheEnd) {
    const std::int64_t t0 = base::monotonic_ms();
    // The shell ends at once but the sleep keeps the pipe open, so no end of output ever comes;
    // the run must end on the shell's exit.
    auto run = run_captured_bounded(sh("sleep 600 & echo $!"), RunBounds{.timeout_ms = 10'000});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->end, RunEnd::Exited);
    EXPECT_LT(base::monotonic_ms() - t0, 3000);
    const pid_t grandchild = std::stoi(run->output);
    EXPECT_TRUE(testing::wait_gone(grandchild, 5000));
}

}  // namespace
}  // namespace tulmo::platform
