/*
 * Connects the core with the separate UI program and with its own main loop through named locks,
 * events and a posted quit. Showing the UI first tries to signal a running one and starts the
 * program from the core's folder only when that fails. Failures to find or start it are logged,
 * not returned.
 */
#include "shell/session.h"

#include <system_error>

#include "base/folders.h"
#include "base/log.h"
#include "platform/main_loop.h"
#include "platform/named_event.h"
#include "platform/named_lock.h"
#include "platform/process.h"

#include "diag/marks.h"
#include "threads/worker_threads.h"

namespace fs = std::filesystem;

namespace tulmo::core {

namespace {

constexpr const char* kUiProgram = "tulmo-ui";

// Sets the Show event of a running UI; false when no UI holds its lock or
// the event cannot be opened.
bool show_running_ui() {
    auto held = platform::NamedLock::is_held(base::ui_mutex_name());
    // A failed query counts like a free lock, so the caller goes on to start the UI.
    if (!held || !*held) return false;
    auto show = platform::NamedEvent::open(base::show_event_name());
    if (!show || !*show) return false;
    (*show)->set();
    return true;
}

}  // namespace

void console_ctrl_handler(platform::SignalEvent event) {
    // Written before the quit is posted, so the mark exists even if the session ends before
    // shutdown finishes; the next start then sees no crash.
    if (event == platform::SignalEvent::session_end) write_shutdown_mark();
    (void)post_quit_to_main();
}

bool post_quit_to_main() { return platform::post_quit_to_main_loop(); }

void signal_ui_quit() {
    auto quit =
        platform::NamedEvent::create(base::quit_event_name(), platform::EventReset::manual, false);
    if (!quit) return;
    quit->set();
}

void show_or_start_ui() {
    std::optional<fs::path> folder;
    if (auto exe = platform::current_executable(); exe && exe->has_parent_path()) {
        folder = exe->parent_path();
    }
    show_or_start_ui_in(folder);
}

void show_or_start_ui_in(const std::optional<fs::path>& core_folder) {
    if (show_running_ui()) return;
    std::error_code ec;
    // An unknown folder and a failed existence check both count as a missing program.
    if (!core_folder || !fs::exists(*core_folder / kUiProgram, ec)) {
        base::log_line("arayüz bulunamadı (tulmo-ui çekirdekle aynı klasörde olmalı)");
        return;
    }
    platform::SpawnOptions options;
    options.argv = {(*core_folder / kUiProgram).string()};
    if (auto started = platform::spawn_detached(std::move(options)); !started) {
        base::logf("arayüz başlatılamadı: {}", system_error_text(started.error()));
    }
}

}  // namespace tulmo::core
