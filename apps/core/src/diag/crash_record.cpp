/*
 * Writes a record of a panic to the data folder and, at the next start, moves it into process-wide
 * state guarded by one mutex. install_panic_hook puts panic_hook in front of the hook already set;
 * take_last_panic later reads and removes the file, and last_panic_text serves its first line.
 */
#include "diag/crash_record.h"

#include <atomic>
#include <filesystem>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/log.h"
#include "base/unicode.h"
#include "platform/whole_file.h"

namespace tulmo::core {

namespace {

std::mutex& diag_mutex() {
    // Never destroyed: detached threads may still use it while the process ends.
    static auto* m = new std::mutex;
    return *m;
}

DiagState& diag_state() {
    // Leaked like the mutex that guards it, so a late thread finds both still there.
    static auto* s = new DiagState;
    return *s;
}

std::filesystem::path last_panic_path() { return base::resolve_data_dir() / kLastPanicFile; }

}  // namespace

DiagStateLock lock_diag_state() { return DiagStateLock(diag_mutex(), diag_state()); }

std::string panic_line(const base::PanicInfo& info) {
    return fmt::format("PANİK [{}] {}: {}", info.thread.empty() ? "?" : info.thread,
                       info.location_text(), info.message.empty() ? "?" : info.message);
}

void panic_hook(const base::PanicInfo& info) {
    std::string record = panic_line(info);
    base::log_line(record);
    record.push_back('\n');
    const std::size_t kept = std::min(info.stack.size(), kPanicStackLines);
    for (std::size_t i = 0; i < kept; ++i) {
        if (i > 0) record.push_back('\n');
        record += info.stack[i];
    }
    (void)platform::replace_file(last_panic_path(), record);
}

void install_panic_hook() {
    base::PanicHook previous = base::current_panic_hook();
    base::set_panic_hook([previous = std::move(previous)](const base::PanicInfo& info) {
        // Recording comes first, so the file is dealt with before an earlier hook that might end
        // the process.
        panic_hook(info);
        if (previous) previous(info);
    });
}

void take_last_panic(std::optional<std::string> previous) {
    // The file is read and deleted before the lock is taken.
    auto path = last_panic_path();
    std::optional<std::string> text;
    // A record that is not valid UTF-8 counts as none, but is still deleted below.
    if (auto read = platform::read_file(path); read && base::valid_utf8(*read)) {
        text = std::move(*read);
    }
    std::error_code ec;
    // With an error_code a missing file or a failed removal does not throw, and the result is
    // ignored.
    std::filesystem::remove(path, ec);

    auto state = lock_diag_state();
    // A record left by a run that ended cleanly afterwards is forgotten.
    state->panic = previous ? std::move(text) : std::nullopt;
    state->previous_session = std::move(previous);
}

std::optional<std::string> last_panic_text() {
    auto state = lock_diag_state();
    if (!state->panic || state->panic->empty()) return std::nullopt;
    std::string_view text = *state->panic;
    if (auto lf = text.find('\n'); lf != std::string_view::npos) {
        text = text.substr(0, lf);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    // Copied while the lock is still held, because text is a view into the state.
    return std::string(text);
}

namespace {
std::atomic<bool> g_previous_run_crashed{false};
}  // namespace

bool previous_run_crashed() { return g_previous_run_crashed.load(); }
void set_previous_run_crashed(bool crashed) { g_previous_run_crashed.store(crashed); }

}  // namespace tulmo::core
