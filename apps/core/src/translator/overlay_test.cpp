/*
 * Runs the start and stop calls of the overlay against real child processes. Each test gets its
 * own temporary folder holding a shell script named tulmo-ui, and TULMO_DATA_DIR puts the core's
 * log in the same folder. What happened is read back from two places: the rec.<pid> file the
 * script writes, and the lines counted in core.log. Processes start and end on their own time, so
 * the tests poll with a limit and assert afterwards.
 */
#include "translator/overlay.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in tulmo-ui that records its argument vector, process id, working
// folder and standard descriptors, then sleeps.
constexpr const char* kStandIn = R"SH(#!/bin/sh
dir=$(dirname "$0")
fds=$(for f in 0 1 2; do echo "fd$f $(readlink /proc/$$/fd/$f)"; done)
{
  for a in "$0" "$@"; do echo "arg $a"; done
  echo "cwd $(pwd)"
  echo "$fds"
} > "$dir/rec.tmp.$$"
mv "$dir/rec.tmp.$$" "$dir/rec.$$"
exec sleep 600
)SH";

// A file that cannot be opened gives an empty string. pid_alive relies on that for a process that
// is gone, log_count for a log not written yet.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool pid_alive(int pid) {
    // A zombie counts as gone: its state letter is "Z".
    const std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    // No stat file: the process has ended and has been reaped.
    if (stat.empty()) return false;
    // The program name stands in parentheses and may itself hold spaces or ")", so the state is
    // taken after the last one: in "42 (sleep) S 1" the character two places on is "S".
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) != "Z";
}

class Overlay : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        // A random number in the name keeps test runs at the same time out of each other's
        // folders.
        m_dir = fs::temp_directory_path() / ("tulmo-overlay-test-" + std::to_string(rd()));
        fs::create_directories(m_dir / "data");
        ::setenv("TULMO_DATA_DIR", (m_dir / "data").c_str(), 1);
        // Comes after the variable is set, so that the log is opened under this test's folder.
        base::reset_log_handle();
        // The temporary stream closes at the end of the statement. Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream(m_dir / "tulmo-ui") << kStandIn;
        // A newly written file has no execute permission.
        fs::permissions(m_dir / "tulmo-ui", fs::perms::owner_all);
    }
    void TearDown() override {
        // Ends what the test left running; otherwise the wait below would miss an end line for it
        // and use up its whole limit.
        ensure_overlay_process_in(false, m_dir);
        // Every start's end is logged by its watcher, before the log's folder goes.
        for (int i = 0; i < 1000 && log_count("ekran kartı süreci bitti") <
                                        log_count("ekran kartı süreci açıldı");
             ++i) {
            // At most 1000 rounds of 10 ms, so a missing end line costs about ten seconds instead
            // of hanging the run.
            std::this_thread::sleep_for(10ms);
        }
        base::reset_log_handle();
        ::unsetenv("TULMO_DATA_DIR");
        fs::remove_all(m_dir);
    }

    // The pids the stand-in recorded, once each record is complete.
    std::vector<int> recorded(std::size_t want) const {
        // About two seconds at most. The list is built anew in each round, so no pid is counted
        // twice.
        for (int i = 0; i < 200; ++i) {
            std::vector<int> pids;
            for (const auto& e : fs::directory_iterator(m_dir)) {
                const std::string name = e.path().filename().string();
                if (name.starts_with("rec.") && !name.starts_with("rec.tmp")) {
                    // "rec.4711" gives 4711. The temporary names must be filtered out first, as
                    // stoi throws on "tmp.4711". The script ends in exec, so this stays the pid of
                    // the sleeping process.
                    pids.push_back(std::stoi(name.substr(4)));
                }
            }
            // With `want` 0 the first scan already returns, whatever it found.
            if (pids.size() >= want) return pids;
            std::this_thread::sleep_for(10ms);
        }
        // Time ran out. Callers see this as a wrong size, which is why they assert the size before
        // using an element.
        return {};
    }
    // Counts matches anywhere in the log, so a pattern without the exit code also counts the lines
    // that carry one. `line` must not be empty, since the search moves on by its length.
    std::size_t log_count(std::string_view line) const {
        const std::string log = read_file(m_dir / "data" / "core.log");
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find(line, at)) != std::string::npos;
             at += line.size()) {
            ++n;
        }
        return n;
    }

    fs::path m_dir;
};

TEST_F(Overlay, StartsOnceWithItsArgumentsAndEndsWhenNotWanted) {
    EXPECT_TRUE(ensure_overlay_process_in(true, m_dir));
    // The process already runs, so nothing is started and the answer is false.
    EXPECT_FALSE(ensure_overlay_process_in(true, m_dir));
    EXPECT_TRUE(overlay_process_running());
    const auto pids = recorded(1);
    ASSERT_EQ(pids.size(), 1u);
    const std::string rec = read_file(m_dir / ("rec." + std::to_string(pids[0])));
    // Standard error is a pipe to the core, for the reason of a failed start.
    EXPECT_EQ(rec.substr(0, rec.find("fd2 ")),
              "arg " + (m_dir / "tulmo-ui").string() + "\narg --overlay\ncwd " +
                  fs::current_path().string() + "\nfd0 /dev/null\nfd1 /dev/null\n");
    // The number inside "pipe:[...]" differs from run to run, so only the start is compared.
    EXPECT_TRUE(rec.substr(rec.find("fd2 ")).starts_with("fd2 pipe:[")) << rec;
    EXPECT_EQ(log_count("çevirmen: ekran kartı süreci açıldı"), 1u);

    EXPECT_FALSE(ensure_overlay_process_in(false, m_dir));
    // Checked without polling: the process has to be gone, or a zombie, by the time the stopping
    // call returns.
    EXPECT_FALSE(pid_alive(pids[0]));
    EXPECT_FALSE(overlay_process_running());
    // Nothing recorded: nothing to do.
    EXPECT_FALSE(ensure_overlay_process_in(false, m_dir));
}

TEST_F(Overlay, AKilledOverlayIsStartedAgain) {
    ASSERT_TRUE(ensure_overlay_process_in(true, m_dir));
    const auto first = recorded(1);
    ASSERT_EQ(first.size(), 1u);
    ::kill(first[0], SIGKILL);
    // A kill takes effect later than the call returns, so this waits up to 2000 times 5 ms for the
    // end to be noticed.
    for (int i = 0; i < 2000 && overlay_process_running(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(overlay_process_running());
    EXPECT_TRUE(ensure_overlay_process_in(true, m_dir));
    // The first record stays in the folder, so the restart shows as a second file.
    EXPECT_EQ(recorded(2).size(), 2u);
    EXPECT_TRUE(overlay_process_running());
}

// Three ways to have no program: no file, a folder of that name, and no core folder at all. Three
// log lines show that an earlier failure does not silence the next.
TEST_F(Overlay, AMissingProgramIsLoggedOnEveryCall) {
    fs::remove(m_dir / "tulmo-ui");
    EXPECT_FALSE(ensure_overlay_process_in(true, m_dir));
    fs::create_directory(m_dir / "tulmo-ui");
    EXPECT_FALSE(ensure_overlay_process_in(true, m_dir));
    EXPECT_FALSE(ensure_overlay_process_in(true, std::nullopt));
    EXPECT_EQ(log_count("çevirmen: ekran kartı için tulmo-ui bulunamadı"), 3u);
    EXPECT_FALSE(overlay_process_running());
    EXPECT_TRUE(recorded(0).empty());
}

TEST_F(Overlay, OutlivesTheThreadThatStartedIt) {
    bool started = false;
    // On Linux a parent-death signal fires when the thread that created the child ends, not only
    // when the whole process does. Joining the thread here would expose a start that depends on
    // it.
    std::thread([&] { started = ensure_overlay_process_in(true, m_dir); }).join();
    ASSERT_TRUE(started);
    const auto pids = recorded(1);
    ASSERT_EQ(pids.size(), 1u);
    // Gives a wrongly sent signal time to arrive before the checks.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(pid_alive(pids[0]));
    EXPECT_TRUE(overlay_process_running());
}

// A stand-in whose standard-error behaviour is `script`.
void write_stand_in(const fs::path& program, const std::string& script) {
    std::ofstream(program) << "#!/bin/sh\n" << script;
    fs::permissions(program, fs::perms::owner_all);
}

TEST_F(Overlay, AnEarlyEndIsLoggedWithTheFirstLineOfItsStandardError) {
    struct Case {
        std::string script;
        std::string line;
    };
    // The first case writes two lines and expects only "neden"; the last writes 3000 bytes without
    // a line break and expects 1024 of them.
    const Case cases[] = {
        {"printf 'neden\\nikinci\\n' >&2\nexit 3\n",
         "çevirmen: ekran kartı süreci bitti (kod 3): neden"},
        {"exit 0\n", "çevirmen: ekran kartı süreci bitti (kod 0)"},
        {"echo ölüm >&2\nkill -TERM $$\n", "çevirmen: ekran kartı süreci bitti (sinyal 15): ölüm"},
        // Only the first 1 KiB of a long first line.
        {"head -c 3000 /dev/zero | tr '\\0' a >&2\nexit 1\n",
         "çevirmen: ekran kartı süreci bitti (kod 1): " + std::string(1024, 'a')},
    };
    for (const Case& c : cases) {
        write_stand_in(m_dir / "tulmo-ui", c.script);
        // The start counts as a success even though the script ends at once; the reason appears
        // only in the log.
        ASSERT_TRUE(ensure_overlay_process_in(true, m_dir));
        for (int i = 0; i < 1000 && log_count(c.line) == 0; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(log_count(c.line), 1u) << c.script;
        EXPECT_FALSE(overlay_process_running());
    }
    // The second line of the first case must not have reached the log by any path.
    EXPECT_EQ(log_count("ikinci"), 0u);
}

// The script writes 1 MiB, far more than a Linux pipe holds by default, and touches "mark" only
// afterwards. The mark therefore appears only if the core keeps reading past the part it logs.
TEST_F(Overlay, AChattyOverlayNeverBlocksOnItsStandardError) {
    write_stand_in(m_dir / "tulmo-ui",
                   "head -c 1048576 /dev/zero | tr '\\0' x >&2\ntouch \"$(dirname "
                   "\"$0\")/mark\"\nexec sleep 600\n");
    ASSERT_TRUE(ensure_overlay_process_in(true, m_dir));
    for (int i = 0; i < 1000 && !fs::exists(m_dir / "mark"); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::exists(m_dir / "mark"));
    EXPECT_TRUE(overlay_process_running());
    // Ended by the core: a kill, logged without a reason line.
    EXPECT_FALSE(ensure_overlay_process_in(false, m_dir));
    const std::string line = "çevirmen: ekran kartı süreci bitti (sinyal 9)";
    for (int i = 0; i < 1000 && log_count(line) == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(log_count(line), 1u);
}

}  // namespace
}  // namespace tulmo::core
