#include "doctor/health_monitor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/testing/audio_test_support.h"
#include "controller/testing/controller_testing.h"

namespace tulmo::core {
namespace {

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
        reset_health_monitor();
        set_health_clocks(HealthClocks{[this] { return m_now; }, [this] { return m_now; }});
    }
    void TearDown() override {
        set_health_clocks({});
        reset_health_monitor();
    }
    // One tick whose pass answers `r`.
    bool tick(const HealthReport& r) {
        ++m_now;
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
    EXPECT_EQ(health_history().size(), 2u);
    EXPECT_EQ(m_log.count("doktor: sorun(lar) b.x, a.m"), 1);

    // All gone: one "resolved" each at "ok", no problem line.
    EXPECT_TRUE(tick(report({check("a", HealthLevel::Ok)})));
    h = health_history();
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[1].kind, HealthEventKind::Resolved);
    EXPECT_EQ(h[1].id, "b");
    EXPECT_EQ(h[0].id, "a");
    EXPECT_EQ(h[0].level, HealthLevel::Ok);
    EXPECT_EQ(m_log.count("doktor: sorun(lar)"), 2);
    EXPECT_EQ(drain(rx).size(), 1u);
}

TEST_F(HealthMonitor, SameIdAtTwoLevelsTakesTheFirstsLevel) {
    EXPECT_TRUE(
        tick(report({check("a", HealthLevel::Warn, "v1"), check("a", HealthLevel::Error, "v2")})));
    const auto h = health_history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].level, HealthLevel::Warn);
    EXPECT_EQ(h[1].level, HealthLevel::Warn);
}

TEST_F(HealthMonitor, RingKeepsFiftyNewestFirst) {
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
    EXPECT_FALSE(health_monitor_tick(m_core.state, m_quit, steps));
    EXPECT_EQ(reports, 0);  // the reports step is never reached
    EXPECT_TRUE(health_history().empty());
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_EQ(m_log.count("doktor: sorun(lar)"), 0);
}

TEST_F(HealthMonitor, ClockBefore1970GivesZero) {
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

}  // namespace
}  // namespace tulmo::core
