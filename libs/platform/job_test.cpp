/*
 * Runs a Job against small helper programs and judges it by what they print and how they exit.
 * Output comes through a captured pipe read with a five-second limit per line, so a stuck child
 * fails a test instead of hanging that read. Several cases pair a limited or job-started child
 * with an ordinary one, which shows that the job causes the difference and not the helper.
 */
#include "platform/job.h"

#include <string>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/testing/test_support.h"

namespace tulmo::platform {
namespace {

// The grandchild is no child of this process, so its end can't be waited for as a status. Its pid
// is read from the shell's output and polled until it is gone.
TEST(Job, ClosingTheJobKillsItsWholeProcessGroups) {
    Job job;
    auto sleeper = job.spawn(testing::testchild({"sleep"}));
    ASSERT_TRUE(sleeper) << sleeper.error().text();
    // A child that starts a grandchild in its group and reports its pid.
    SpawnOptions o{.argv = {"sh", "-c", "sleep 30 & echo $!; wait"}};
    o.stdout_mode = StdioMode::capture;
    auto shell = job.spawn(o);
    ASSERT_TRUE(shell);
    UniqueFd out = shell->take_stdout();
    pid_t grandchild = std::stoi(testing::read_line(out.get(), 5000));
    EXPECT_FALSE(sleeper->try_wait().value());

    job.close();
    // No wait is needed here: close has already reaped the child, so its status is ready at once.
    // -9 stands for death by SIGKILL.
    EXPECT_EQ(sleeper->try_wait().value(), -9);
    EXPECT_EQ(shell->wait().value_or(0), -9);
    EXPECT_TRUE(testing::wait_gone(grandchild, 5000));
}

// The job lives in a helper process here. SIGKILL gives that helper no chance to run a destructor,
// so its child can end only through the parent-death signal, not through close.
TEST(Job, ChildrenDieWithTheParentProcess) {
    SpawnOptions o = testing::testchild({"job-parent"});
    o.stdout_mode = StdioMode::capture;
    auto parent = spawn_process(o);
    ASSERT_TRUE(parent);
    UniqueFd out = parent->take_stdout();
    std::string line = testing::read_line(out.get(), 5000);
    ASSERT_FALSE(line.empty());
    pid_t child = std::stoi(line);
    EXPECT_FALSE(testing::process_gone(child));
    ASSERT_TRUE(parent->kill(SIGKILL));
    EXPECT_EQ(parent->wait().value_or(0), -9);
    EXPECT_TRUE(testing::wait_gone(child, 5000));
}

TEST(Job, MemoryLimitMakesALargeAllocationFail) {
    // 32 MiB of address space: a 4 MiB request fits beside the program itself, while 64 MiB can't.
    // The third case repeats 64 MiB without a limit to show that the request itself is fine.
    constexpr std::uint64_t kLimit = 32ull * 1024 * 1024;
    struct Case {
        const char* mib;
        bool limited;
        int status;
        const char* output;
    } cases[] = {{"4", true, 0, "allocated 1\n"},
                 {"64", true, 3, "failed\n"},
                 {"64", false, 0, "allocated 1\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::memchild_path() + " " + c.mib + (c.limited ? " limited" : ""));
        Job job(c.limited ? JobLimits{.memory_bytes = kLimit} : JobLimits{});
        SpawnOptions o{.argv = {testing::memchild_path(), c.mib}};
        o.stdout_mode = StdioMode::capture;
        auto child = job.spawn(o);
        ASSERT_TRUE(child) << child.error().text();
        UniqueFd out = child->take_stdout();
        EXPECT_EQ(testing::read_line(out.get(), 5000) + "\n", c.output);
        EXPECT_EQ(child->wait().value_or(-1), c.status);
    }
}

// The free case expects no exec line, because a successful exec replaces the probe before it could
// print one.
TEST(Job, SingleProcessLimitStopsForkSpawnAndExecButNotThreads) {
    struct Case {
        bool single_process;
        std::string expected;
    } cases[] = {
        {true,
         "thread=ok\nfork=Operation not permitted\nspawn=Operation not permitted\n"
         "exec=Operation not permitted\n"},
        {false, "thread=ok\nfork=ok\nspawn=ok\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.single_process ? "limited" : "free");
        Job job(JobLimits{.single_process = c.single_process});
        SpawnOptions o = testing::testchild({"sandbox-probe"});
        o.stdout_mode = StdioMode::capture;
        auto child = job.spawn(o);
        ASSERT_TRUE(child) << child.error().text();
        UniqueFd out = child->take_stdout();
        std::string all;
        // An empty line ends the loop, so the probe's output must not contain blank lines.
        for (std::string line; !(line = testing::read_line(out.get(), 5000)).empty();) {
            all += line + "\n";
        }
        EXPECT_EQ(all, c.expected);
        EXPECT_EQ(child->wait().value_or(-1), 0);  // the free one ends as /bin/true
    }
}

TEST(Job, ChildCanTellItRunsInAJob) {
    Job job;
    auto inside = job.spawn(testing::testchild({"in-job"}));
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->wait().value_or(-1), 0);

    auto outside = spawn_process(testing::testchild({"in-job"}));
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->wait().value_or(-1), 1);

    // A marker that does not name the child's own process group is no job.
    SpawnOptions forged = testing::testchild({"in-job"});
    // The value 1 names process group 1, which is not the group this child runs in, so the
    // variable alone proves nothing.
    forged.env = std::vector<std::string>{"TULMO_JOB=1"};
    auto faked = spawn_process(forged);
    ASSERT_TRUE(faked);
    EXPECT_EQ(faked->wait().value_or(-1), 1);
    EXPECT_FALSE(in_job());
}

TEST(Job, StartFailureIsReportedWithItsStep) {
    Job job;
    auto missing = job.spawn(SpawnOptions{.argv = {"/nonexistent/tulmo-child"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "/nonexistent/tulmo-child başlatılamadı: program çalıştırılamadı: No such file or "
              "directory");
    // The program exists this time, so the error has to come from the change of folder.
    SpawnOptions bad_cwd = testing::testchild({"in-job"});
    bad_cwd.cwd = "/nonexistent-folder";
    auto moved = job.spawn(bad_cwd);
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().text().find("çalışma klasörüne geçilemedi"), std::string::npos);
}

}  // namespace
}  // namespace tulmo::platform
