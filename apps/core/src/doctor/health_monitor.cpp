#include "doctor/health_monitor.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/log.h"

#include "controller/controller.h"
#include "doctor/core_fixes.h"
#include "doctor/diag_reports.h"
#include "doctor/health_checks.h"
#include "doctor/health_pass.h"
#include "protocol/events.h"

namespace tulmo::core {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::mutex g_clock_lock;
HealthClocks g_clocks;

std::mutex g_history_lock;
std::deque<HealthEvent> g_history;

std::mutex g_problems_lock;
Pairs g_last_problems;

std::mutex g_restart_lock;
std::deque<std::int64_t> g_overlay_restart_times;  // monotonic ms

// Takes one restart out of the window's allowance; false when it is spent.
bool take_overlay_restart() {
    const std::int64_t now = health_monotonic_ms();
    std::lock_guard lock(g_restart_lock);
    while (!g_overlay_restart_times.empty() &&
           now - g_overlay_restart_times.front() >= kOverlayRestartWindowMs) {
        g_overlay_restart_times.pop_front();
    }
    if (g_overlay_restart_times.size() >= kOverlayRestartLimit) return false;
    g_overlay_restart_times.push_back(now);
    return true;
}

bool overlay_restart_fix(const HealthCheck& c) {
    return health_problem(c.level) && c.fix && c.fix->kind == HealthFixKind::Core &&
           c.fix->data == "overlay_restart";
}

std::int64_t unix_now() {
    std::function<std::int64_t()> f;
    {
        std::lock_guard lock(g_clock_lock);
        f = g_clocks.unix_ms;
    }
    const std::int64_t ms = f ? f() : base::now_ms();
    return std::max<std::int64_t>(0, ms);
}

bool contains(const Pairs& list, const std::pair<std::string, std::string>& p) {
    return std::find(list.begin(), list.end(), p) != list.end();
}

}  // namespace

HealthClocks system_health_clocks() {
    return HealthClocks{[] { return base::now_ms(); }, [] { return base::monotonic_ms(); }};
}

void set_health_clocks(HealthClocks clocks) {
    std::lock_guard lock(g_clock_lock);
    g_clocks = std::move(clocks);
}

std::int64_t health_unix_ms() { return unix_now(); }

std::int64_t health_monotonic_ms() {
    std::function<std::int64_t()> f;
    {
        std::lock_guard lock(g_clock_lock);
        f = g_clocks.monotonic_ms;
    }
    return f ? f() : base::monotonic_ms();
}

void record_health_event(std::string_view id, std::string_view variant, HealthLevel level,
                         HealthEventKind kind) {
    std::lock_guard lock(g_history_lock);
    HealthEvent e;
    e.at_ms = unix_now();
    e.id = std::string(id);
    e.variant = std::string(variant);
    e.level = level;
    e.kind = kind;
    g_history.push_back(std::move(e));
    while (g_history.size() > kHealthHistorySize) g_history.pop_front();
}

std::vector<HealthEvent> health_history() {
    std::lock_guard lock(g_history_lock);
    return std::vector<HealthEvent>(g_history.rbegin(), g_history.rend());
}

Pairs health_problem_pairs(const HealthReport& report) {
    Pairs out;
    for (const auto& c : report.checks) {
        if (health_problem(c.level)) out.emplace_back(c.id, c.variant);
    }
    return out;
}

HealthTickSteps health_tick_steps(const ControllerHandle& state,
                                  std::function<void()> write_alive) {
    return HealthTickSteps{
        std::move(write_alive), [state] { return run_health_checks(state); },
        [state](const HealthReport& report, const base::QuitFlag& quit) {
            flush_diagnostics_outbox(state, report, quit);
        },
        [state] { restart_overlay_process(state); },
        [](const base::QuitFlag& quit) { return quit.sleep_unless_set(kOverlayRestartSettleMs); }};
}

bool health_monitor_tick(const ControllerHandle& state, const base::QuitFlag& quit,
                         const HealthTickSteps& steps) {
    if (steps.write_alive) steps.write_alive();
    HealthReport report = steps.run_checks();
    // Shutdown began while the checks ran: what they saw is the stopping.
    if (quit.is_set()) return false;
    bool repaired = false;
    if (steps.restart_overlay) {
        for (const auto& c : report.checks) {
            if (!overlay_restart_fix(c) || !take_overlay_restart()) continue;
            base::log_line("doktor: oyun içi katman süreci ölmüştü, yeniden açılıyor");
            record_health_event(c.id, c.variant, c.level, HealthEventKind::AutoFixed);
            steps.restart_overlay();
            repaired = true;
        }
    }
    if (repaired) {
        if (steps.settle && !steps.settle(quit)) return false;
        report = steps.run_checks();
        if (quit.is_set()) return false;
    }
    const Pairs problems = health_problem_pairs(report);
    bool changed = false;
    {
        std::lock_guard lock(g_problems_lock);
        changed = problems != g_last_problems;
        if (changed) {
            for (const auto& p : problems) {
                if (contains(g_last_problems, p)) continue;
                HealthLevel level = HealthLevel::Warn;
                for (const auto& c : report.checks) {
                    if (c.id == p.first) {
                        level = c.level;
                        break;
                    }
                }
                record_health_event(p.first, p.second, level, HealthEventKind::Appeared);
            }
            for (const auto& p : g_last_problems) {
                if (!contains(problems, p)) {
                    record_health_event(p.first, p.second, HealthLevel::Ok,
                                        HealthEventKind::Resolved);
                }
            }
            if (!problems.empty()) {
                std::string line;
                for (std::size_t i = 0; i < problems.size(); ++i) {
                    if (i) line += ", ";
                    line += fmt::format("{}.{}", problems[i].first, problems[i].second);
                }
                base::logf("doktor: sorun(lar) {}", line);
            }
            g_last_problems = problems;
        }
    }
    if (steps.send_reports) steps.send_reports(report, quit);
    if (changed) {
        ControllerGuard c = lock_controller(state);
        publish_event(c->events, event::Health{health_report_to_json(report)});
    }
    return changed;
}

void reset_health_monitor() {
    {
        std::lock_guard lock(g_restart_lock);
        g_overlay_restart_times.clear();
    }
    {
        std::lock_guard lock(g_problems_lock);
        g_last_problems.clear();
    }
    std::lock_guard lock(g_history_lock);
    g_history.clear();
}

}  // namespace tulmo::core
