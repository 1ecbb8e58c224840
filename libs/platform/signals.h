#pragma once

// Process signals: the stand-in for the console control handler and the
// session-end notification.
//
//   SIGINT  -> console interrupt (Ctrl+C)
//   SIGQUIT -> console break (Ctrl+\, like Ctrl+Break)
//   SIGHUP  -> console close (the terminal went away)
//   SIGTERM -> session end (what a desktop session or systemd sends at logout
//              and shutdown)
//
// A signal handler only records the signal and wakes an eventfd; the main
// loop (main_loop.h) reads it and calls the loop's signal callback on the
// main thread. This works whatever the signal masks of threads that libraries
// start (a signalfd would need the signals blocked in every thread).

#include <cstdint>
#include <functional>

#include "base/error.h"

namespace tulmo::platform {

enum class SignalEvent : std::uint8_t {
    console_interrupt,  // SIGINT
    console_break,      // SIGQUIT
    console_close,      // SIGHUP
    session_end,        // SIGTERM
};

// The first call of a program's main: SIGPIPE ignored (a write to a closed
// socket or pipe is an error return, never the end of the process).
void prepare_process_signals();

// The signal's number (SIGINT, ...).
int signal_number(SignalEvent event);

// For a program without a main loop to take them: a thread of its own waits
// for the signals and calls `on_signal` for each, on that thread.
base::Result<void> watch_signals_on_thread(std::function<void(SignalEvent)> on_signal);

namespace detail {
// Installs the handlers (once per process) and returns the eventfd they wake.
base::Result<int> signal_wake_fd();
// Takes the signals recorded since the last call, one bit per SignalEvent.
std::uint32_t take_pending_signals();
}  // namespace detail

}  // namespace tulmo::platform
