#pragma once

// The bodies of the helper's commands, run inside its data folder `dir`.

#include <filesystem>

#include "base/error.h"
#include "base/json.h"

#include "apo.h"

namespace tulmo::helper {

// How long a second install, repair or uninstall waits for the first.
inline constexpr int kLockWaitMs = 10'000;

// Installs, or repairs when any part is already there (or `repair`).
base::Status command_install(const std::filesystem::path& dir, const HelperCommand& command,
                             bool repair);
base::Status command_repair(const std::filesystem::path& dir);
base::Status command_uninstall(const std::filesystem::path& dir);
base::Result<base::Json> command_status(const std::filesystem::path& dir);

}  // namespace tulmo::helper
