#pragma once

// The microphone component's commands of window "main": install_apo,
// uninstall_apo and helper_status, through tulmo-helper.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "router.h"

namespace tulmo::ui {

// The helper's arguments for install_apo {deviceId, consent, comms}.
base::Result<std::vector<std::string>> install_apo_args(const base::Json& args);

// Registers the three commands. `helper_folder` stands in for the program's
// own folder (tests); nothing means beside the running program.
void add_apo_commands(Router& router,
                      std::optional<std::filesystem::path> helper_folder = std::nullopt);

}  // namespace tulmo::ui
