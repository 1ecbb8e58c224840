#pragma once

// The doctor's own rhythm: a pass every so often on "tulmo-health", the
// history of problems that appeared and were resolved, the problem line in
// the log when the set changes, and the "health" event then.
//
// Process-wide state, each behind a mutex of its own, empty at start-up and
// never stored: the history ring and the previous pass's problems. Lock
// order: the problems, then the history and the log; the Controller lock is
// taken only to publish, after the problems' lock is released.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/quit_flag.h"

#include "controller/controller_slot.h"
#include "protocol/results_health.h"

namespace tulmo::core {

inline constexpr std::size_t kHealthHistorySize = 50;

// The clocks the monitor reads; unit tests replace them.
struct HealthClocks {
    std::function<std::int64_t()> unix_ms;       // the system clock
    std::function<std::int64_t()> monotonic_ms;  // for rate limits
};
// The running system's clocks.
HealthClocks system_health_clocks();
// Replaces the clocks (an empty function keeps the system's).
void set_health_clocks(HealthClocks clocks);
// The clocks in place: Unix milliseconds (0 before 1970) and monotonic ones.
std::int64_t health_unix_ms();
std::int64_t health_monotonic_ms();

// Appends an entry stamped with the system clock (0 before 1970); the
// oldest goes beyond kHealthHistorySize.
void record_health_event(std::string_view id, std::string_view variant, HealthLevel level,
                         HealthEventKind kind);
// A copy, newest first.
std::vector<HealthEvent> health_history();

// What a tick runs: the heartbeat write, the pass, and the automatic
// diagnostic reports of its report.
struct HealthTickSteps {
    std::function<void()> write_alive;
    std::function<HealthReport()> run_checks;
    std::function<void(const HealthReport&, const base::QuitFlag&)> send_reports;
    // Starts a dead overlay process; empty: nothing is restarted.
    std::function<void()> restart_overlay;
    // The wait after a restart before the second pass; answers false when
    // the QuitFlag ended it.
    std::function<bool(const base::QuitFlag&)> settle;
};

// Automatic overlay restarts allowed within kOverlayRestartWindowMs.
inline constexpr std::size_t kOverlayRestartLimit = 3;
inline constexpr std::int64_t kOverlayRestartWindowMs = 600'000;
inline constexpr std::int64_t kOverlayRestartSettleMs = 3'000;
// The real steps: write_alive_mark's stand-in given by the caller,
// run_health_checks and flush_diagnostics_outbox over `state`.
HealthTickSteps health_tick_steps(const ControllerHandle& state, std::function<void()> write_alive);

// One pass of the monitor. A warn or error check whose fix is the core's
// "overlay_restart" restarts the overlay (at most kOverlayRestartLimit times
// in kOverlayRestartWindowMs), records "auto_fixed", and after the settle
// wait the pass goes on with a second report. When `quit` is set by the time the checks
// return, the tick ends there: the stopping threads it saw are no finding.
// Answers whether the set of problems changed (and "health" went out).
bool health_monitor_tick(const ControllerHandle& state, const base::QuitFlag& quit,
                         const HealthTickSteps& steps);

// The (id, variant) pairs of the report's problems, in report order.
std::vector<std::pair<std::string, std::string>> health_problem_pairs(const HealthReport& report);

// Empties the history, the previous problems and the restart times (unit
// tests).
void reset_health_monitor();

}  // namespace tulmo::core
