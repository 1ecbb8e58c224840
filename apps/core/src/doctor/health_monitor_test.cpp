/*
 * Drives health_monitor_tick with hand-made reports and step functions, then checks what it leaves
 * behind: the history ring, the problem line in the log, the published events and the number of
 * restarts. The history, the previous problems, the restart times and the clocks belong to the
 * process, so the fixture resets them around each test. Ticks within a test build on one another,
 * because a report is compared with the problems left by the tick before it. The fixture's two
 * clocks both read m_now, so a test moves time by changing that number.
 */
#include "doctor/health_monitor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/testing/audio_test_support.h"
#include "controller/testing/controller_testing.h"

namespace tulmo::core {
namespace {

// The default variant "x" is what shows up as "b.x" in the expected log lines. The check has no
// fix and no alt until a test sets one.
HealthCheck check(std::string id, HealthLevel level, std::string variant = "x") {
    return HealthCheck{std::move(id), "mic", level, std::move(variant), {}, {}, {}};
}

HealthReport report(std::vector<HealthCheck> checks) {
    HealthReport r;
    r.checks = std::move(checks);
    return r;
}

// Every event text the receiver holds now.
std::vector<std::string> drain(EventReceiver& rx) {
    // Stops at the first answer that is not a text. The texts read are gone from the receiver, so
    // the next call shows only what was published since.
    std::vector<std::string> out;
    for (;;) {
        auto got = rx.try_recv();
        auto* text = std::get_if<EventText>(&got);
        if (!text) return out;
        out.push_back(**text);
    }
}

class HealthMonitor : public ::testing::Test {
  protected:
    void SetUp() override {
        // Problems left by an earlier test in the same process would count as the previous pass,
        // so the state is cleared here as well as in TearDown.
        reset_health_monitor();
        set_health_clocks(HealthClocks{[this] { return m_now; }, [this] { return m_now; }});
    }
    void TearDown() override {
        // The clock functions hold `this`; left in place they would read a destroyed fixture the
        // next time the clocks are asked.
        set_health_clocks({});
        reset_health_monitor();
    }
    // One tick whose pass answers `r`.
    bool tick(const HealthReport& r) {
        // Time moves before the pass, so the first tick of a test runs at 1001, not 1000.
        ++m_now;
        // The three later steps stay empty: no reports are sent on and no overlay is restarted in
        // ticks made this way.
        HealthTickSteps steps{[this] { ++m_alive; }, [&r] { return r; }};
        return health_monitor_tick(m_core.state, m_quit, steps);
    }

    testing::TestCore m_core;
    // After the core's data folder, so that the log goes to its own.
    testing::LogCapture m_log;
    base::QuitFlag m_quit;
    std::int64_t m_now = 1000;
    int m_alive = 0;
};

TEST_F(HealthMonitor, AppearedResolvedAndReordered) {
    auto rx = m_core.state->event_sender().subscribe();
    // "c" is ok and so no problem: it is expected neither in the log line nor in the history.
    const HealthReport two = report({check("a", HealthLevel::Error, "m"),
                                     check("b", HealthLevel::Warn), check("c", HealthLevel::Ok)});
    EXPECT_TRUE(tick(two));
    EXPECT_EQ(m_alive, 1);
    auto events = drain(rx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find(R"("type":"health")"), std::string::npos);
    EXPECT_EQ(m_log.count("doktor: sorun(lar) a.m, b.x"), 1);
    auto h = health_history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].id, "b");  // newest first
    EXPECT_EQ(h[1].id, "a");
    EXPECT_EQ(h[1].level, HealthLevel::Error);
    EXPECT_EQ(h[1].kind, HealthEventKind::Appeared);
    EXPECT_EQ(h[1].at_ms, 1001);

    // Nothing changed: nothing published, nothing recorded.
    EXPECT_FALSE(tick(two));
    EXPECT_TRUE(drain(rx).empty());

    // The same problems in another order: changed, but no entries.
    EXPECT_TRUE(tick(report({check("b", HealthLevel::Warn), check("a", HealthLevel::Error, "m")})));
    EXPECT_EQ(drain(rx).size(), 1u);
    // The order of the problems counts for the event and the log line, but not for the history:
    // going from a.m, b.x to b.x, a.m makes nothing appear or resolve.
    EXPECT_EQ(health_history().size(), 2u);
    EXPECT_EQ(m_log.count("doktor: sorun(lar) b.x, a.m"), 1);

    // All gone: one "resolved" each at "ok", no problem line.
    EXPECT_TRUE(tick(report({check("a", HealthLevel::Ok)})));
    // "a" is back at ok and "b" is missing from the report; both count as gone. The previous order
    // was b, a, so "a" is recorded last and comes first in the history.
    h = health_history();
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[1].kind, HealthEventKind::Resolved);
    EXPECT_EQ(h[1].id, "b");
    EXPECT_EQ(h[0].id, "a");
    EXPECT_EQ(h[0].level, HealthLevel::Ok);
    // These are the two lines counted above; a change to no problems adds none.
    EXPECT_EQ(m_log.count("doktor: sorun(lar)"), 2);
    EXPECT_EQ(drain(rx).size(), 1u);
}

// An entry's level is looked up by the id alone and the first check with that id wins, so v2 is
// recorded as Warn although its own check says Error.
TEST_F(HealthMonitor, SameIdAtTwoLevelsTakesTheFirstsLevel) {
    EXPECT_TRUE(
        tick(report({check("a", HealthLevel::Warn, "v1"), check("a", HealthLevel::Error, "v2")})));
    const auto h = health_history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].level, HealthLevel::Warn);
    EXPECT_EQ(h[1].level, HealthLevel::Warn);
}

TEST_F(HealthMonitor, RingKeepsFiftyNewestFirst) {
    // 51 entries go into 50 places: "0" is pushed out, which leaves "50" at the front and "1" at
    // the back.
    for (int i = 0; i < 51; ++i) {
        record_health_event(std::to_string(i), "v", HealthLevel::Warn, HealthEventKind::Appeared);
    }
    const auto h = health_history();
    ASSERT_EQ(h.size(), kHealthHistorySize);
    EXPECT_EQ(h.front().id, "50");
    EXPECT_EQ(h.back().id, "1");
}

TEST_F(HealthMonitor, APassEndingAfterQuitDoesNothingMore) {
    auto rx = m_core.state->event_sender().subscribe();
    const HealthReport r = report({check("a", HealthLevel::Error)});
    int reports = 0;
    HealthTickSteps steps{[] {},
                          [&] {
                              m_quit.set();  // shutdown begins while the checks run
                              return r;
                          },
                          [&](const HealthReport&, const base::QuitFlag&) { ++reports; }};
    // An error is in the report, yet the tick ends before comparing problems, so it answers false
    // and leaves no entry, event or log line.
    EXPECT_FALSE(health_monitor_tick(m_core.state, m_quit, steps));
    EXPECT_EQ(reports, 0);  // the reports step is never reached
    EXPECT_TRUE(health_history().empty());
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_EQ(m_log.count("doktor: sorun(lar)"), 0);
}

TEST_F(HealthMonitor, ClockBefore1970GivesZero) {
    // Only the Unix clock is replaced; the empty second function keeps the system's monotonic one.
    set_health_clocks(HealthClocks{[] { return std::int64_t(-5); }, {}});
    record_health_event("a", "v", HealthLevel::Warn, HealthEventKind::Appeared);
    EXPECT_EQ(health_history().at(0).at_ms, 0);
}

TEST_F(HealthMonitor, EveryPassHandsItsReportToTheReports) {
    std::vector<std::size_t> seen;
    const HealthReport r = report({check("a", HealthLevel::Error), check("b", HealthLevel::Ok)});
    HealthTickSteps steps{
        [] {}, [&] { return r; },
        [&](const HealthReport& got, const base::QuitFlag&) { seen.push_back(got.checks.size()); }};
    EXPECT_TRUE(health_monitor_tick(m_core.state, m_quit, steps));
    EXPECT_FALSE(health_monitor_tick(m_core.state, m_quit, steps));  // unchanged: still sent on
    EXPECT_EQ(seen, (std::vector<std::size_t>{2, 2}));
}

// Has all that a restart asks for: a warn level, and a fix of kind Core named "overlay_restart".
// Tests change one of these to get a case that must not restart.
HealthCheck dead_overlay() {
    HealthCheck c = check("overlay", HealthLevel::Warn, "dead");
    c.fix = HealthFix{HealthFixKind::Core, "overlay_restart"};
    return c;
}

// A dead overlay is restarted at most three times in 600 s; the pass then
// goes on with the second report, and the repair is in the history.
TEST_F(HealthMonitor, DeadOverlayIsRestartedWithinItsAllowance) {
    int restarts = 0, settles = 0;
    bool alive_after_restart = true;
    const HealthReport dead = report({dead_overlay()});
    const HealthReport alive = report({check("overlay", HealthLevel::Ok, "ok")});
    HealthTickSteps steps{[] {},
                          [&] { return restarts > 0 && alive_after_restart ? alive : dead; },
                          {},
                          [&] { ++restarts; },
                          [&](const base::QuitFlag&) {
                              ++settles;
                              return true;
                          }};
    // The restart works: the second report has no problem, so nothing changed.
    EXPECT_FALSE(health_monitor_tick(m_core.state, m_quit, steps));
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(settles, 1);
    EXPECT_EQ(m_log.count("doktor: oyun içi katman süreci ölmüştü, yeniden açılıyor"), 1);
    auto h = health_history();
    // The repair is the only entry: the comparison uses the second report, so the dead overlay
    // never gets an Appeared entry of its own.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].kind, HealthEventKind::AutoFixed);
    EXPECT_EQ(h[0].id, "overlay");
    EXPECT_EQ(h[0].variant, "dead");
    EXPECT_EQ(h[0].level, HealthLevel::Warn);

    // It keeps dying: two more restarts, then none until the oldest is 600 s old.
    alive_after_restart = false;
    // Restarts happen at 1000, 2000 and 3000; the tick at 4000 finds three within the window and
    // leaves the overlay dead.
    m_now += 1000;
    health_monitor_tick(m_core.state, m_quit, steps);
    m_now += 1000;
    health_monitor_tick(m_core.state, m_quit, steps);
    EXPECT_EQ(restarts, 3);
    m_now += 1000;
    health_monitor_tick(m_core.state, m_quit, steps);
    EXPECT_EQ(restarts, 3);
    EXPECT_EQ(settles, 3);
    // The tick at 2000 is the first to end with the overlay still dead and logs it; the later ones
    // see the same problem and stay silent.
    EXPECT_EQ(m_log.count("doktor: sorun(lar) overlay.dead"), 1);
    // At 600999 the restart made at 1000 is 599999 ms old and still counts. One millisecond later
    // it is 600000 ms old and drops out, which leaves two and allows the fourth.
    m_now = 1000 + kOverlayRestartWindowMs - 1;
    health_monitor_tick(m_core.state, m_quit, steps);
    EXPECT_EQ(restarts, 3);
    m_now = 1000 + kOverlayRestartWindowMs;
    health_monitor_tick(m_core.state, m_quit, steps);
    EXPECT_EQ(restarts, 4);
}

// Only a problem whose own fix is the restart counts; an ok check or an alt
// fix does not.
TEST_F(HealthMonitor, OnlyAProblemWithTheRestartFixRestarts) {
    int restarts = 0;
    // Two near misses in one report: the right fix on an ok check, and an error that has the
    // restart only as its alt.
    HealthCheck ok = dead_overlay();
    ok.level = HealthLevel::Ok;
    HealthCheck alt = check("x", HealthLevel::Error);
    alt.alt = HealthFix{HealthFixKind::Core, "overlay_restart"};
    const HealthReport r = report({ok, alt});
    HealthTickSteps steps{[] {},
                          [&] { return r; },
                          {},
                          [&] { ++restarts; },
                          [](const base::QuitFlag&) { return true; }};
    health_monitor_tick(m_core.state, m_quit, steps);
    EXPECT_EQ(restarts, 0);
}

// Shutdown during the wait after a restart ends the pass there.
TEST_F(HealthMonitor, QuitDuringTheSettleEndsThePass) {
    auto rx = m_core.state->event_sender().subscribe();
    int runs = 0;
    const HealthReport dead = report({dead_overlay()});
    HealthTickSteps steps{[] {},
                          [&] {
                              ++runs;
                              return dead;
                          },
                          {},
                          [] {},
                          [&](const base::QuitFlag& quit) {
                              // The step sets the flag and answers false, as a wait cut short by
                              // shutdown does; the second pass is then skipped and `runs` stays at
                              // 1.
                              quit.set();
                              return false;
                          }};
    EXPECT_FALSE(health_monitor_tick(m_core.state, m_quit, steps));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_EQ(m_log.count("doktor: sorun(lar)"), 0);
}

}  // namespace
}  // namespace tulmo::core
