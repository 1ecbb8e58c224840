/*
 * Starts real children, through sh or the testchild helper, and checks what they saw of their
 * arguments, environment and descriptors and how they ended. Their findings come back over a
 * captured pipe or through a file; their end is read as an exit status. Tests that capture by hand
 * first take the pipe ends out of the Process and then wait on that same Process.
 */
#include "platform/process.h"

#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/job.h"
#include "platform/testing/test_support.h"

namespace fs = std::filesystem;

namespace tulmo::platform {
namespace {

using testing::TempDir;

// Cuts after each NUL, so empty arguments are kept as entries: "a", NUL, NUL gives "a" and "".
// Text behind the last NUL is dropped.
std::vector<std::string> split_nul(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\0') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

TEST(Process, ArgumentVectorsReachTheChildUnchanged) {
    const std::vector<std::string> args = {
        "with space", "\"double quoted\"", "'single'",  "back\\slash\\", "",          "$HOME",
        "*",          "; rm -rf /",        "tab\there", "satır\nsonu",   "ünicode ığ"};
    auto o = testing::testchild({"args"});
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    auto run = run_captured(o, 5000);
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(split_nul(run->output), args);
}

TEST(Process, EnvironmentFolderAndPathLookup) {
    TempDir dir;
    SpawnOptions o;
    o.argv = {"sh", "-c", "printf '%s|%s' \"$TULMO_X\" \"$(pwd)\""};
    // This list is the child's entire environment, so PATH has to be named next to the variable
    // under test.
    o.env = std::vector<std::string>{"TULMO_X=a b", "PATH=/usr/bin:/bin"};
    o.cwd = dir.path();
    auto run = run_captured(o, 5000);
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->output, "a b|" + dir.path().string());

    // A program that cannot be found fails the spawn itself; there is no child with an error
    // status to wait for.
    auto missing = spawn_process(SpawnOptions{.argv = {"tulmo-no-such-program"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "tulmo-no-such-program başlatılamadı: No such file or directory");
}

// Both pipes at once, and a group kill that reaches a grandchild which holds
// the pipes open after its parent is gone.
TEST(Process, StandardErrorCaptureAndGroupKill) {
    SpawnOptions o;
    o.argv = {"sh", "-c", "echo out; echo err >&2; sleep 30 & wait"};
    o.stdin_mode = StdioMode::null;
    o.stdout_mode = StdioMode::capture;
    o.stderr_mode = StdioMode::capture;
    o.new_process_group = true;
    auto child = spawn_process(o);
    ASSERT_TRUE(child) << child.error().text();
    UniqueFd out = child->take_stdout();
    UniqueFd err = child->take_stderr();
    ASSERT_TRUE(out.valid() && err.valid());
    // Reading a line from each pipe before the kill proves that the shell got as far as both
    // echoes; an earlier signal could end it with the pipes still empty.
    EXPECT_EQ(testing::read_line(out.get(), 5000), "out");
    EXPECT_EQ(testing::read_line(err.get(), 5000), "err");
    ASSERT_TRUE(child->kill_group());
    // The fallback 0 differs from the expected -9, so a failed wait cannot pass as a kill.
    EXPECT_EQ(child->wait().value_or(0), -9);
    // The sleeping grandchild was in the group too: the pipes reach their end.
    char c;
    // read returns 0 only when no process holds the writing end any more; a surviving sleep would
    // keep it blocked.
    EXPECT_EQ(::read(out.get(), &c, 1), 0);
    EXPECT_EQ(::read(err.get(), &c, 1), 0);
}

// Both ways of starting a child hand it only the standard descriptors and the
// ones kept, whatever else is open here without close-on-exec.
TEST(Process, NoDescriptorLeaksIntoTheChild) {
    int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaky, 3);
    int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // F_DUPFD takes the lowest free number from kept + 5 up and leaves close-on-exec off. With
    // leaky 3 and kept 4 this is normally 9, so unwanted descriptors lie on both sides of the kept
    // one and the child must report "0 1 2 4 ".
    int leaky_high = ::fcntl(leaky, F_DUPFD, kept + 5);
    UniqueFd close_a(leaky), close_b(kept), close_c(leaky_high);

    for (bool in_job : {false, true}) {
        SCOPED_TRACE(in_job ? "job" : "spawn");
        auto o = testing::testchild({"fds"});
        o.stdout_mode = StdioMode::capture;
        o.keep_fds = {kept};
        Job job;
        auto child = in_job ? job.spawn(o) : spawn_process(o);
        ASSERT_TRUE(child) << child.error().text();
        UniqueFd out = child->take_stdout();
        EXPECT_EQ(testing::read_line(out.get(), 5000) + "|", fmt::format("0 1 2 {} |", kept));
        EXPECT_EQ(child->wait().value_or(-1), 0);
    }
}

TEST(Process, ExitStatusIsCodeOrNegativeSignal) {
    struct Case {
        const char* script;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -9 $$", -9}, {"kill -SEGV $$", -11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto child = spawn_process(SpawnOptions{.argv = {"sh", "-c", c.script}});
        ASSERT_TRUE(child);
        // -1000 is no status in the table, so a failed wait shows up as a mismatch.
        EXPECT_EQ(child->wait().value_or(-1000), c.status);
    }
}

TEST(Process, WaitWithTimeOutAndKill) {
    auto child = spawn_process(testing::testchild({"sleep"}));
    ASSERT_TRUE(child);
    auto early = child->wait_for(20);
    ASSERT_TRUE(early);
    // The outer result says the wait worked; the empty optional inside says the child still runs.
    EXPECT_FALSE(*early);
    EXPECT_FALSE(child->try_wait().value());
    ASSERT_TRUE(child->kill());
    EXPECT_EQ(child->wait_for(5000).value(), -9);
    EXPECT_TRUE(child->kill());  // already reaped: nothing to do

    auto slow = run_captured(testing::testchild({"sleep"}), 50);
    ASSERT_FALSE(slow);
    EXPECT_NE(slow.error().text().find("zaman aşımına uğradı"), std::string::npos);
}

TEST(Process, DetachedChildHasItsOwnSessionAndIsNoZombieOfOurs) {
    TempDir dir;
    fs::path file = dir / "out";
    SpawnOptions o;
    // The child's pid and session id (field 6 of its stat line).
    o.argv = {"sh", "-c", "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > " + file.string()};
    ASSERT_TRUE(spawn_detached(o));
    pid_t pid = 0, sid = -1;
    // The shell creates the file before echo fills it, so an early read may find it empty. pid
    // then stays 0 and the loop tries again, for about 2.5 seconds (500 rounds of 5 ms).
    for (int i = 0; i < 500 && pid == 0; ++i) {
        std::ifstream in(file);
        in >> pid >> sid;
        if (pid == 0) ::usleep(5000);
    }
    ASSERT_NE(pid, 0);
    // A process that calls setsid leads the new session, whose id is then its own pid.
    EXPECT_EQ(sid, pid);
    // Reaped by us in the background: its /proc entry goes away entirely.
    const auto proc = fs::path("/proc") / std::to_string(pid);
    for (int i = 0; i < 500 && fs::exists(proc); ++i) ::usleep(5000);
    EXPECT_FALSE(fs::exists(proc));
}

}  // namespace
}  // namespace tulmo::platform
