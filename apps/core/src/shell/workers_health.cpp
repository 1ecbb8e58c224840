#include <charconv>
#include <chrono>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/folders.h"

#include "doctor/health_monitor.h"
#include "ipc/alive_mark.h"
#include "shell/workers.h"

namespace tulmo::core {

namespace {

#ifdef TULMO_TEST_HOOKS
// A non-negative number of milliseconds from the environment.
std::optional<std::int64_t> env_ms(const char* name) {
    auto text = base::env_var(name);
    if (!text || text->empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size() || v < 0) return std::nullopt;
    return v;
}
#endif

// Sleeps on the stop flag until `deadline`; false as soon as it is set (a
// stop during the wait no longer waits out a step of its own).
bool wait_until(const base::QuitFlag& quit, std::int64_t deadline) {
    for (;;) {
        if (quit.is_set()) return false;
        const std::int64_t left = deadline - base::monotonic_ms();
        if (left <= 0) return true;
        if (!quit.sleep_unless_set(left)) return false;
    }
}

}  // namespace

HealthSchedule health_schedule() {
    HealthSchedule s;
#ifdef TULMO_TEST_HOOKS
    if (auto ms = env_ms("TULMO_TEST_HEALTH_FIRST_MS")) s.first_ms = *ms;
    if (auto ms = env_ms("TULMO_TEST_HEALTH_EVERY_MS")) s.every_ms = *ms;
#endif
    return s;
}

void health_thread_main(const base::QuitFlag& quit, ControllerHandle state,
                        HealthSchedule schedule) {
    const HealthTickSteps steps = health_tick_steps(state, [] { (void)write_alive_mark(); });
    std::int64_t deadline = base::monotonic_ms() + schedule.first_ms;
    while (wait_until(quit, deadline)) {
        health_monitor_tick(state, quit, steps);
        // Passes never overlap: the next one counts from this one's end.
        deadline = base::monotonic_ms() + schedule.every_ms;
    }
}

}  // namespace tulmo::core
