#pragma once

// Panics: the last-resort report of a fault that a thread cannot continue
// past. `panic` runs the installed hook on the panicking thread, while the
// stack is still as it was, and then unwinds that thread (the named-thread
// wrapper catches the unwind at the thread's top, so one worker's panic ends
// only that worker). The core installs its hook at start-up.

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace tulmo::base {

struct PanicInfo {
    std::string message;
    // Source file and line, or "?" and 0 when the place is not known (a stray
    // exception caught at a thread's top).
    std::string file;
    unsigned line = 0;
    // The thread's full name ("tulmo-…"), or "main" / "?" for unnamed threads.
    std::string thread;
    // The stack at the panic, one frame per line (glibc backtrace_symbols).
    std::vector<std::string> stack;

    // "file:line", or "?" when the place is not known.
    std::string location_text() const;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Installs the hook run by every later panic (replacing any earlier one).
void set_panic_hook(PanicHook hook);
// The hook installed now (empty when none was set), so that a new hook can
// hand each panic on to the one it replaces.
PanicHook current_panic_hook();

// Thrown by `panic` after the hook has run; caught at the top of every named
// thread. Not derived from std::exception so that ordinary handlers miss it.
struct PanicUnwind {};

[[noreturn]] void panic(std::string message,
                        std::source_location where = std::source_location::current());

// Runs the hook for a fault found at a thread's top (a stray exception), with
// the location "?". Does not unwind.
void report_stray_panic(std::string message);

// The current stack as text lines (used by the hook and by tests).
std::vector<std::string> capture_stack(int skip = 0);

}  // namespace tulmo::base
