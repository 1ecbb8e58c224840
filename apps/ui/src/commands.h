#pragma once

// The commands of window "main" and the label table.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/webview/shell_host.h"

#include "router.h"

namespace tulmo::ui {

inline constexpr std::string_view kMainLabel = "main";

struct MainContext {
    platform::ShellHost& host;
    // The program's arguments (argv[0] first), for restart_ui.
    std::vector<std::string> argv;
    // Where tulmo-helper is looked for; nothing: beside the program (tests
    // pass a folder).
    std::optional<std::filesystem::path> helper_folder = std::nullopt;
};

// Registers every command of "main" and gives "main" its table row.
void add_main_commands(Router& router, MainContext& context);

// Whether a Discord client's folders exist for this user.
bool discord_installed();
// Opens the desktop's sound settings: the first of gnome-control-center
// (its "sound" page), systemsettings ("kcm_pulseaudio") and pavucontrol found
// on PATH; fails plainly when none is installed.
base::Status open_sound_settings();
// The attached keyboards' names.
base::Result<std::vector<std::string>> keyboard_names();
// "resources/test-muzik.wav" beside the program.
base::Result<std::filesystem::path> test_clip_path();
// Starts a new tulmo-ui with TULMO_UI_RESTART set, the same arguments without
// a deep link, and the same standard output and error.
base::Status spawn_restarted_ui(const std::vector<std::string>& argv);

}  // namespace tulmo::ui
