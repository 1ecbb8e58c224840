/*
 * Runs the previous-run verdict on log texts and marker files and checks what judging reads, logs
 * and leaves alone, and what settling then removes. The first tests hand text straight to
 * crash_tail_of_log; the later ones write files into a ShellFolders folder and call judging first
 * and settling second, passing the same PreviousRun along. Expected tails are built with the same
 * helpers as the input, so a wrong starting line shows up as a text difference. The diagnostic
 * state and the crash flag are process-wide, so they are read only after the call that sets them.
 */
#include "shell/previous_run.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"

#include "diag/crash_record.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

using testing::ShellFolders;

// The prefix is exactly 9 bytes, the length the parser cuts off before it compares a line's text.
std::string L(const std::string& text) { return "12:00:00 " + text; }
// B and B_OLD differ only in the version, which is how an expected tail shows the banner the
// search stopped at.
const std::string B = L("Tulmo çekirdeği 0.0.108 başlıyor — veri: /home/u/.local/share/Tulmo");
const std::string B_OLD = L("Tulmo çekirdeği 0.0.100 başlıyor — veri: /home/u/.local/share/Tulmo");
// It names "Tulmo çekirdeği" too, but not at the start of its text, so it counts as a failed start
// and not as a banner.
const std::string FAILED = L("çekirdek başlatılamadı: Tulmo çekirdeği zaten çalışıyor (4242)");

// No separator follows the last line. Crash tails have the same form, so a joined list can be
// compared directly; callers add a final line feed where the log needs one.
std::string join(const std::vector<std::string>& lines, const char* sep = "\n") {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += sep;
        out += lines[i];
    }
    return out;
}

// Counts from 1 to n inclusive, so n is also the number of lines put between a banner and what
// follows.
std::vector<std::string> numbered(const std::string& prefix, int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back(L(prefix + std::to_string(i)));
    return out;
}

std::vector<std::string> cat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct WalkCase {
    const char* name;
    std::vector<std::string> log;
    // Nothing means no crash tail is expected: a clean end, or no run start found.
    std::optional<std::vector<std::string>> tail;
};

TEST(PreviousRunVerdict, WalkOfTheLogTail) {
    const WalkCase cases[] = {
        {"empty log", {}, std::nullopt},
        {"no banner", {L("hazır"), L("ipc: x")}, std::nullopt},
        {"shutdown line", {B, L("hazır"), L("kapanıyor"), L("kapandı (12 ms)")}, std::nullopt},
        {"bare kapandı", {B, L("kapandı")}, std::nullopt},
        {"updater start", {B, L("güncelleme: kurulum başlatıldı (/tmp/setup)")}, std::nullopt},
        {"no clean end",
         {B_OLD, L("kapandı (3 ms)"), B, L("hazır"), L("ipc: Tulmo.Core.u")},
         std::vector<std::string>{B, L("hazır"), L("ipc: Tulmo.Core.u")}},
        {"clean end of an older run only",
         {B_OLD, L("kapandı (3 ms)"), B},
         std::vector<std::string>{B}},
        {"refused second start skipped",
         {B_OLD, L("hazır"), B, L("a"), L("b"), FAILED},
         std::vector<std::string>{B_OLD, L("hazır"), B, L("a"), L("b"), FAILED}},
        {"failed start as 12th line is skipped",
         cat({{B_OLD, L("kapandı (1 ms)"), B}, numbered("x", 11), {FAILED}}), std::nullopt},
        {"failed start as 13th line is not",
         cat({{B_OLD, L("kapandı (1 ms)"), B}, numbered("x", 12), {FAILED}}),
         cat({{B}, numbered("x", 12), {FAILED}})},
        {"adjacent banners: the later one judged on its own lines",
         {B_OLD, B, L("hazır")},
         std::vector<std::string>{B, L("hazır")}},
        {"adjacent banners: a failed later one leaves the earlier",
         {B_OLD, B, FAILED},
         std::vector<std::string>{B_OLD, B, FAILED}},
        {"test-marked shutdown line is no clean end",
         {B, L("kapandı (5 ms) tulmo-test")},
         std::vector<std::string>{B}},
        {"test-marked lines count for nothing",
         {B, L("kapandı (1 ms)"), L("Tulmo çekirdeği 0.0.108 başlıyor — veri: /tmp/tulmo-test-1"),
          L("hazır tulmo-test")},
         std::nullopt},
        {"rest cut inside a character is no clean end",
         {B, "12:00:00ıkapandı (1 ms)"},
         std::vector<std::string>{B, "12:00:00ıkapandı (1 ms)"}},
        {"line without room for a rest",
         {B, "1 kapandı"},
         std::vector<std::string>{B, "1 kapandı"}},
        {"clean-end text not at the start of the rest",
         {B, L("x kapandı (1 ms)")},
         std::vector<std::string>{B, L("x kapandı (1 ms)")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log = join(c.log);
        // An empty list must stay an empty log; a lone line feed would be one empty line.
        if (!log.empty()) log += "\n";
        auto tail = crash_tail_of_log(log);
        if (!c.tail) {
            // The streamed value is evaluated only when the expectation fails, that is when a tail
            // exists, so the dereference is valid.
            EXPECT_FALSE(tail) << *tail;
        } else {
            // A missing tail must stop here because the next line dereferences it. This ends the
            // whole test, not just the case.
            ASSERT_TRUE(tail);
            EXPECT_EQ(*tail, join(*c.tail));
        }
    }
}

TEST(PreviousRunVerdict, CrashTailKeepsTheLast300LinesWithoutTheBanner) {
    // The run from B on has 401 lines, so the limit of 300 drops the banner and "satır 1" to
    // "satır 100".
    auto lines = cat({{B_OLD, L("kapandı (1 ms)"), B}, numbered("satır ", 400)});
    auto tail = crash_tail_of_log(join(lines) + "\n");
    ASSERT_TRUE(tail);
    std::vector<std::string> want(lines.end() - 300, lines.end());
    EXPECT_EQ(*tail, join(want));

    // Exactly 300 lines from the banner on: the banner is the first of them.
    auto exact = cat({{B}, numbered("satır ", 299)});
    // The log has no final line feed here, and its last line must still count.
    EXPECT_EQ(crash_tail_of_log(join(exact)), join(exact));
}

TEST(PreviousRunVerdict, CarriageReturnsGoAndBrokenUtf8IsReplaced) {
    // The log starts with two stray continuation bytes, as a tail cut inside a character would.
    std::string log =
        "\x80\xBF"
        "ucu kesik satır\r\n" +
        B + "\r\n" +
        L("k\xFF"
          "t\xC3") +
        "\r\n" + L("son") + "\r";  // the last line's CR has no line feed after it
    auto tail = crash_tail_of_log(log);
    ASSERT_TRUE(tail);
    // The damaged first line lies before the banner and drops out. The lone 0xFF and the
    // unfinished 0xC3 each become one U+FFFD, and the carriage return after 0xC3 is still removed
    // with its line feed.
    EXPECT_EQ(*tail, B + "\n" + L("k\uFFFDt\uFFFD") + "\n" + L("son") + "\r");
}

constexpr std::int64_t kNowMs = 1'700'000'000'000;
constexpr std::int64_t kSinceBootMs = 100'000;  // booted at 1'699'999'900 s
// A banner with no clean end, so on its own this log means a crash and only the markers can change
// that.
const std::string kCrashLog = B + "\n" + L("hazır") + "\n" + L("ses çalınıyor") + "\n";
const std::string kRecord = "PANİK [tulmo-duck] duck.cpp:42: boom\nframe 1\nframe 2";

struct MarkerCase {
    const char* name;
    bool mark;
    // Nothing writes no file at all, while an empty string writes an empty one; both leave the
    // crash standing.
    std::optional<std::string> alive;
    bool session_ended;  // else a crash
};

TEST(PreviousRunVerdict, MarkersTellASessionEndFromACrash) {
    // The boot second is (1'700'000'000'000 - 100'000) / 1000 = 1'699'999'900, and only a smaller
    // heartbeat means the machine went down under the run. Equality therefore stays a crash. The
    // mark decides by its existence alone, even beside a fresh heartbeat, and text that does not
    // parse counts as no heartbeat.
    const MarkerCase cases[] = {
        {"shutdown mark", true, std::nullopt, true},
        {"mark and a fresh heartbeat", true, "1699999999", true},
        {"heartbeat older than the boot", false, "1699999899", true},
        {"heartbeat with sign and blanks", false, " +1699999899 \n", true},
        {"heartbeat with Unicode blanks", false, "\u00A01699999899\u3000", true},
        {"heartbeat at the boot second", false, "1699999900", false},
        {"heartbeat newer than the boot", false, "1700000000", false},
        {"no heartbeat", false, std::nullopt, false},
        {"heartbeat not a number", false, "12x", false},
        {"heartbeat with two signs", false, "+-5", false},
        {"empty heartbeat", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFolders dir;
        dir.write("core.log", kCrashLog);
        dir.write("last-panic.txt", kRecord);
        if (c.mark) dir.write("shutdown-mark", "1699999990");
        if (c.alive) dir.write("alive", *c.alive);

        PreviousRun run = judge_previous_session(dir.data(), kNowMs, kSinceBootMs);
        EXPECT_TRUE(run.judged);
        EXPECT_EQ(run.crash_tail.has_value(), !c.session_ended);
        auto log = dir.log_texts();
        EXPECT_EQ(log.back() == kSessionEndedLine, c.session_ended);
        // Judging consumes nothing: a refused second start would stop here.
        EXPECT_EQ(dir.exists("shutdown-mark"), c.mark);
        EXPECT_TRUE(dir.exists("last-panic.txt"));

        // Settling takes the panic record in both outcomes, but without a crash tail its text is
        // dropped instead of kept in the state.
        settle_previous_session(dir.data(), run);
        EXPECT_FALSE(dir.exists("shutdown-mark"));
        EXPECT_FALSE(dir.exists("last-panic.txt"));
        auto state = lock_diag_state();
        if (c.session_ended) {
            EXPECT_FALSE(state->previous_session);
            EXPECT_FALSE(state->panic);
        } else {
            EXPECT_EQ(state->previous_session, B + "\n" + L("hazır") + "\n" + L("ses çalınıyor"));
            EXPECT_EQ(state->panic, kRecord);
        }
    }
}

TEST(PreviousRunVerdict, CleanEndDropsTheMarkersWithoutALine) {
    ShellFolders dir;
    dir.write("core.log", B + "\n" + L("kapanıyor") + "\n" + L("kapandı (3 ms)") + "\n");
    dir.write("shutdown-mark", "1699999990");
    dir.write("last-panic.txt", kRecord);
    // The clean end returns before the markers are looked at, so the mark causes no session-ended
    // line. The run still counts as judged, which is what lets settling delete both files.
    PreviousRun run = judge_previous_session(dir.data(), kNowMs, kSinceBootMs);
    EXPECT_TRUE(run.judged);
    EXPECT_FALSE(run.crash_tail);
    settle_previous_session(dir.data(), run);
    EXPECT_FALSE(dir.exists("shutdown-mark"));
    EXPECT_FALSE(dir.exists("last-panic.txt"));
    EXPECT_EQ(dir.log_texts().size(), 3u);  // nothing logged
    EXPECT_FALSE(lock_diag_state()->panic);
}

TEST(PreviousRunVerdict, WithoutALogNothingIsJudgedOrTouched) {
    ShellFolders dir;
    dir.write("shutdown-mark", "1699999990");
    dir.write("last-panic.txt", kRecord);
    // Without core.log the result stays unjudged, and settling returns at once on that.
    PreviousRun run = judge_previous_session(dir.data(), kNowMs, kSinceBootMs);
    EXPECT_FALSE(run.judged);
    settle_previous_session(dir.data(), run);
    EXPECT_TRUE(dir.exists("shutdown-mark"));
    EXPECT_TRUE(dir.exists("last-panic.txt"));
    EXPECT_FALSE(dir.exists("core.log"));
}

TEST(PreviousRunVerdict, ABannerBeyondTheTailIsNotFound) {
    ShellFolders dir;
    std::string log = B + "\n";
    while (log.size() < kVerdictTailBytes + 1000) log += L("uzun bir çalışmanın satırı") + "\n";
    // The log is at least 1000 bytes longer than the part read, so the banner at its start is cut
    // off. With no run start there is no crash tail, although no clean end was logged either.
    dir.write("core.log", log);
    PreviousRun run = judge_previous_session(dir.data(), kNowMs, kSinceBootMs);
    EXPECT_TRUE(run.judged);
    EXPECT_FALSE(run.crash_tail);
}

TEST(PreviousRunVerdict, StartUpCheckSetsTheCrashFlag) {
    ShellFolders dir;
    dir.write("core.log", kCrashLog);
    dir.write("alive", std::to_string(base::now_ms() / 1000));  // this boot, surely
    dir.write("last-panic.txt", kRecord);
    // Takes no folder: it resolves the data folder itself and uses the real clocks, hence the
    // heartbeat made from the current time.
    PreviousRun run = check_previous_session();
    EXPECT_TRUE(previous_run_crashed());
    settle_previous_session(dir.data(), run);
    // Only the first line of the record is returned, without the frames.
    EXPECT_EQ(last_panic_text(), "PANİK [tulmo-duck] duck.cpp:42: boom");

    dir.write("core.log", B + "\n" + L("kapandı (1 ms)") + "\n");
    // The check runs first, as the argument of the settling call. It sets the flag on each call,
    // so a clean run clears the value left by the crash above.
    settle_previous_session(dir.data(), check_previous_session());
    EXPECT_FALSE(previous_run_crashed());
    EXPECT_FALSE(last_panic_text());
}

}  // namespace
}  // namespace tulmo::core
