#pragma once

// The core log: every line goes to standard error and is appended to
// "core.log" in the data folder, with the time of day on a fixed UTC+3 clock.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tulmo::base {

// Size above which a start rotates core.log to core.old.log.
inline constexpr std::int64_t kLogRotateBytes = 5'242'880;

// Writes "HH:MM:SS <text>\n" to standard error, then appends it to core.log.
// Never fails from the caller's point of view; callable from any thread,
// including the panic hook.
void log_line(std::string_view text);

template <class... Args>
void logf(fmt::format_string<Args...> f, Args&&... args) {
    log_line(fmt::format(f, std::forward<Args>(args)...));
}

// Once per start: when core.log is larger than kLogRotateBytes, moves it to
// core.old.log and starts the new log with `line`.
void rotate_log(std::string_view line);

// "HH:MM:SS" of Unix milliseconds on the UTC+3 clock (negative counts as 0).
std::string log_time_text(std::int64_t unix_ms);

// Programs other than the core (tulmo-helper) keep their own log: with a sink
// set, log_line hands it the whole line (time and line feed included) and
// writes neither standard error nor core.log. Set once, before any line.
using LogSink = void (*)(std::string_view line);
void set_log_sink(LogSink sink);

// Test hooks: the clock the log reads, and forgetting the open handle so the
// next line opens core.log in the (possibly changed) data folder again.
using LogClock = std::int64_t (*)();
void set_log_clock(LogClock clock);
void reset_log_handle();

}  // namespace tulmo::base
