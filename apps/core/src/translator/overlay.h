#pragma once

// The overlay process: a second tulmo-ui started with "--overlay" (the in-game
// menu and the translator card), inside a kill-on-close job the core alone
// holds, so that it ends with the core, also on a crash or a kill -9.
//
// One process-wide overlay lock covers each call. Lock order: the Controller
// lock, then the overlay lock; code holding the overlay lock takes neither
// the Controller lock nor the translator engine's.

#include <filesystem>
#include <optional>

#include "settings/settings.h"

namespace tulmo::core {

// With `on`, starts the overlay unless it runs; without, ends it. True only
// when this call started a new process. Failures are logged, never returned.
bool ensure_overlay_process(bool on);
// The same with tulmo-ui looked for in `core_folder` (none: not found)
// instead of the folder of the core's executable.
bool ensure_overlay_process_in(bool on, const std::optional<std::filesystem::path>& core_folder);

// Whether these settings need the overlay: the translator with its card,
// the menu hotkey, or a replay grab with a buffer.
bool settings_want_overlay(const Settings& s);

// Whether the recorded overlay process still runs.
bool overlay_process_running();

// Closes the record's job, which ends its process. The record stays; the
// callers clear it. Takes the overlay lock.
void close_overlay_process_handles();

}  // namespace tulmo::core
