#pragma once

// The marker files of the data folder that tell the next start how this run
// ended: the heartbeat "alive" (rewritten by the doctor's loop) and
// "shutdown-mark" (written when the session ends under the core).

#include <string_view>

namespace tulmo::core {

inline constexpr std::string_view kAliveFile = "alive";
inline constexpr std::string_view kShutdownMarkFile = "shutdown-mark";

// Writes "shutdown-mark" in the data folder, replacing it, with the current
// Unix time in whole seconds as decimal digits. Errors are ignored.
void write_shutdown_mark();

}  // namespace tulmo::core
