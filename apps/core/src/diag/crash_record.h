#pragma once

// The crash record: the core's panic hook, which leaves "last-panic.txt" in
// the data folder, and the process-wide DiagState that keeps what the next
// start found of the previous run for the doctor and the diagnostic reports.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/panic.h"

namespace tulmo::core {

inline constexpr std::string_view kLastPanicFile = "last-panic.txt";
// Stack lines kept in the record: enough to see the failing call chain, few
// enough that the record stays readable in a report.
inline constexpr std::size_t kPanicStackLines = 60;

struct DiagState {
    // The previous run's last log lines, when it did not end cleanly; cleared
    // by the first crash-report attempt.
    std::optional<std::string> previous_session;
    // "last-panic.txt" as found at start-up; kept only with previous_session.
    std::optional<std::string> panic;
    // Monotonic milliseconds of the last problem report.
    std::optional<std::int64_t> last_problem_report;
    // Problem keys already reported.
    std::set<std::string> reported_problems;
};

// The state under its own lock (never held together with the Controller's).
class DiagStateLock {
  public:
    DiagState* operator->() { return &m_state; }
    DiagState& operator*() { return m_state; }

  private:
    friend DiagStateLock lock_diag_state();
    DiagStateLock(std::mutex& mutex, DiagState& state) : m_lock(mutex), m_state(state) {}
    std::unique_lock<std::mutex> m_lock;
    DiagState& m_state;
};

DiagStateLock lock_diag_state();

// "PANİK [{thread}] {file}:{line}: {message}" ("?" for an unknown thread or
// location, or an empty message).
std::string panic_line(const base::PanicInfo& info);

// The core's hook: logs the panic line and writes "last-panic.txt" (the line,
// a line feed and the first kPanicStackLines stack lines, no final line feed).
// File errors are ignored. Runs on the panicking thread.
void panic_hook(const base::PanicInfo& info);

// Installs panic_hook in front of the hook in place now, which each panic is
// then handed on to.
void install_panic_hook();

// Reads and deletes "last-panic.txt", then stores `previous` as the previous
// session and, only when it is present, the file's text as the panic.
void take_last_panic(std::optional<std::string> previous);

// Whether the previous run ended unexpectedly (a crash tail is kept); set
// once by the previous-run check at start-up.
bool previous_run_crashed();
void set_previous_run_crashed(bool crashed);

// The first line of the stored panic, without its line end; nothing when no
// panic is stored or it is empty.
std::optional<std::string> last_panic_text();

}  // namespace tulmo::core
