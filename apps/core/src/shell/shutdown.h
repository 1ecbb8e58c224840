#pragma once

// The main loop and the ordered shutdown: the tail of run_core.

#include <cstdint>

#include "platform/main_loop.h"

#include "shell/core_run.h"

namespace tulmo::core {

// The thread message that makes the main loop relabel the tray menu after
// the tray language changed.
inline constexpr std::uint32_t TRAY_RELABEL = platform::kMessageApp + 0x31;

// Handles the messages posted to the main loop until a quit arrives.
void run_message_loop(CoreRun& run);

// On the main thread, once the loop has ended: sets the quit flag, joins the
// kept threads in list order and logs the time it took.
void shut_down(CoreRun& run);

}  // namespace tulmo::core
