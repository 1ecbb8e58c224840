#pragma once

// The ways from outside to the core's one stop (a quit posted to the main
// loop), and the core's two signals to tulmo-ui.
//
// Signals stand in for the console control events and the session end:
// SIGINT, SIGQUIT and SIGHUP are the console's interrupt, break and close;
// SIGTERM is what the desktop session or systemd sends at logout and
// shutdown. There is no counterpart of the hidden session-end window that
// receives the end of a Windows session: SIGTERM is the whole of it, with no
// "may the session end?" question and no cancelled end.

#include <filesystem>
#include <optional>

#include "platform/signals.h"

namespace tulmo::core {

// The process's signal handler, run on the main thread by the main loop.
// SIGTERM first writes "shutdown-mark", so that the next start does not take
// the interrupted run for a crash; every signal then posts the quit (nothing
// while the main loop is not registered).
void console_ctrl_handler(platform::SignalEvent event);

// Posts the quit to the main loop; false while main_thread_id is 0 or when the
// post failed. From any thread.
bool post_quit_to_main();

// Sets tulmo-ui's manual-reset Quit event "Tulmo.Quit.<user>". Without a
// running UI holding the event this has no effect. Silent on failure.
void signal_ui_quit();

// Brings the running tulmo-ui forward (its Show event), or starts "tulmo-ui"
// from the core's own folder, detached. Logs what goes wrong.
void show_or_start_ui();
// The same, looking for "tulmo-ui" in `core_folder` (nothing: the core's own
// folder is not known).
void show_or_start_ui_in(const std::optional<std::filesystem::path>& core_folder);

}  // namespace tulmo::core
