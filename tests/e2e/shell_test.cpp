// The core process shell from outside: start-up lines, the signals that end
// the core, the session-end mark, the previous-run verdict and the panic
// record of a worker thread.

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"

#include "support/core_process.h"

namespace tulmo::e2e {
namespace {

const std::string kSessionEndedLine =
    "önceki oturum bilgisayar kapanırken/oturum kapatılırken bitti (çökme değil)";

// Index of the first line whose text matches, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex re(pattern);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::regex_search(CoreProcess::text_of(lines[i]), re)) return static_cast<int>(i);
    }
    return -1;
}

int find_text(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (CoreProcess::text_of(lines[i]) == text) return static_cast<int>(i);
    }
    return -1;
}

// Seconds between a line's "HH:MM:SS" and now on the UTC+3 clock, around
// midnight too.
long seconds_off_utc3(const std::string& line) {
    const long h = std::stol(line.substr(0, 2)), m = std::stol(line.substr(3, 2)),
               s = std::stol(line.substr(6, 2));
    const long logged = h * 3600 + m * 60 + s;
    const long now = (base::now_ms() / 1000 + 3 * 3600) % 86400;
    const long d = std::labs(now - logged);
    return std::min(d, 86400 - d);
}

void start_and_wait_ready(CoreProcess& core) {
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$")) << "no \"hazır\"";
}

void stop_cleanly(CoreProcess& core, int sig) {
    ASSERT_TRUE(core.signal(sig));
    EXPECT_EQ(core.wait_exit(), 0);
    auto lines = core.stderr_lines();
    ASSERT_GE(lines.size(), 2u);
    // Worker threads may still log while they end, so "kapanıyor" need not be
    // the line right before "kapandı"; it must come after "hazır".
    const int ready = find_line(lines, "^hazır$");
    const int closing = find_line(lines, "^kapanıyor$");
    EXPECT_GT(closing, ready);
    EXPECT_LT(closing, static_cast<int>(lines.size()) - 1);
    EXPECT_TRUE(
        std::regex_match(CoreProcess::text_of(lines.back()), std::regex("kapandı \\([0-9]+ ms\\)")))
        << lines.back();
}

TEST(CoreShell, NormalStartWritesTheBannerThenReadyOnTheUtc3Clock) {
    CoreProcess core;
    start_and_wait_ready(core);
    for (const auto& lines : {core.stderr_lines(), core.log_lines()}) {
        const int banner = find_line(lines, "^Tulmo çekirdeği 0\\.0\\.108 başlıyor — veri: ");
        const int ready = find_line(lines, "^hazır$");
        ASSERT_EQ(banner, 0) << "a first start has no verdict line before its banner";
        ASSERT_GT(ready, banner);
        EXPECT_EQ(CoreProcess::text_of(lines[banner]),
                  "Tulmo çekirdeği 0.0.108 başlıyor — veri: " + core.data_dir().string());
        EXPECT_LE(seconds_off_utc3(lines[banner]), 5) << lines[banner];
        EXPECT_LE(seconds_off_utc3(lines[ready]), 5) << lines[ready];
    }
    EXPECT_TRUE(core.running());
    stop_cleanly(core, SIGINT);
}

TEST(CoreShell, ConsoleSignalsRunTheOrderlyShutdownAndLeaveNoMark) {
    for (int sig : {SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        CoreProcess core;
        start_and_wait_ready(core);
        stop_cleanly(core, sig);
        EXPECT_FALSE(core.data_file_exists("shutdown-mark"));
    }
}

TEST(CoreShell, SessionEndLeavesAMarkThatTheNextCleanStartDeletesSilently) {
    CoreProcess core;
    start_and_wait_ready(core);
    stop_cleanly(core, SIGTERM);
    auto mark = core.read_data_file("shutdown-mark");
    ASSERT_TRUE(mark);
    EXPECT_NEAR(std::stoll(*mark), base::now_ms() / 1000, 10);

    start_and_wait_ready(core);
    EXPECT_FALSE(core.data_file_exists("shutdown-mark"));
    // The log ended with "kapandı": no verdict line before the new banner.
    EXPECT_EQ(find_line(core.stderr_lines(), "^önceki oturum"), -1);
    EXPECT_EQ(find_line(core.stderr_lines(), "^Tulmo çekirdeği "), 0);
    stop_cleanly(core, SIGINT);
}

struct VerdictCase {
    const char* name;
    bool mark;
    std::optional<std::string> alive;
    bool session_ended;
};

TEST(CoreShell, ARunWithoutACleanEndIsJudgedAtTheNextStart) {
    const std::string now_s = std::to_string(base::now_ms() / 1000);
    const VerdictCase cases[] = {
        {"shutdown mark", true, std::nullopt, true},
        {"heartbeat before this boot", false, "1", true},
        {"heartbeat of this boot: a crash", false, now_s, false},
        {"no heartbeat: a crash", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreProcess core;
        core.write_data_file("core.log",
                             "10:00:00 Tulmo çekirdeği 0.0.108 başlıyor — veri: /eski\n"
                             "10:00:01 hazır\n"
                             "10:05:00 ses çalınıyor\n");
        core.write_data_file("last-panic.txt", "PANİK [tulmo-duck] d.cpp:1: eski\nframe");
        if (c.mark) core.write_data_file("shutdown-mark", "1");
        if (c.alive) core.write_data_file("alive", *c.alive);
        start_and_wait_ready(core);

        auto lines = core.stderr_lines();
        const int verdict = find_text(lines, kSessionEndedLine);
        const int banner = find_line(lines, "^Tulmo çekirdeği ");
        if (c.session_ended) {
            EXPECT_EQ(verdict, 0);
            EXPECT_EQ(banner, 1);
        } else {
            EXPECT_EQ(verdict, -1);
            EXPECT_EQ(banner, 0);
        }
        EXPECT_FALSE(core.data_file_exists("shutdown-mark"));
        EXPECT_FALSE(core.data_file_exists("last-panic.txt")) << "taken at start-up";
        stop_cleanly(core, SIGINT);
    }
}

TEST(CoreShell, APanicOnAWorkerThreadIsRecordedAndTheCoreRunsOn) {
#ifndef TULMO_TEST_HOOKS
    GTEST_SKIP() << "needs TULMO_TEST_HOOKS";
#endif
    CoreProcess core;
    core.set_env("TULMO_TEST_PANIC_THREAD", "tulmo-test-panic");
    start_and_wait_ready(core);
    auto panic = core.wait_for_log_line(
        "^PANİK \\[tulmo-test-panic\\] [^ ]+\\.cpp:[0-9]+: test kancası: istenen panik$");
    ASSERT_TRUE(panic);

    ASSERT_TRUE(core.wait_for_data_file("last-panic.txt"));
    auto record = core.read_data_file("last-panic.txt");
    ASSERT_TRUE(record);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf; (lf = record->find('\n', start)) != std::string::npos; start = lf + 1) {
        lines.push_back(record->substr(start, lf - start));
    }
    lines.push_back(record->substr(start));
    EXPECT_EQ(lines[0], CoreProcess::text_of(*panic));
    EXPECT_GE(lines.size(), 2u) << "a stack follows the line";
    EXPECT_LE(lines.size(), 61u);

    EXPECT_TRUE(core.running());
    stop_cleanly(core, SIGINT);
}

}  // namespace
}  // namespace tulmo::e2e
