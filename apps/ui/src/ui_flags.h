#pragma once

// "ui-flags.json" in the data folder: {"gpu": bool}, the choice of the
// webview's hardware acceleration, read once at start (a change takes effect
// after a restart). A missing or unreadable file means on.

#include <filesystem>

#include "base/error.h"

namespace tulmo::ui {

std::filesystem::path ui_flags_path();
bool read_gpu_enabled();
// Writes the file (0600, through replace_file), keeping other members.
base::Status write_gpu_enabled(bool enabled);

}  // namespace tulmo::ui
