#pragma once

// Application audio capture: finding the running process of an application
// by its executable name, and the error that says it is not running.
//
// Names are configured the Windows way ("Discord.exe"); executables here
// have no extension, so a name matches with or without a final ".exe".
//
// Threads: called on a recorder's capture thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tulmo::core {

// The target application is not running. The one failure on which an "app"
// capture waits for the application instead of giving up.
struct AppNotRunning {
    std::string name;  // display name: the executable name without ".exe"

    // "{} açık değil — açılınca kayıt kendiliğinden başlar"
    std::string text() const;
    // `AppNotRunning("name")`
    std::string debug_text() const;
};

// The executable name without a final ".exe" or ".EXE".
std::string app_display_name(std::string_view exe_name);

// The executable `exe` is the configured application `wanted`: equal
// ignoring ASCII letter case (other characters must be equal), either side
// with or without a final ".exe" in any case.
bool app_name_matches(std::string_view exe, std::string_view wanted);

// One process as a snapshot lists it.
struct AppProcess {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    std::string exe_name;
};

// The process of application `exe_name` among `processes` (snapshot order):
// the first match whose parent is not itself a match, the root of the
// application's own tree; the first match when every match has a matching
// parent; nothing without a match.
std::optional<std::uint32_t> choose_app_process(std::span<const AppProcess> processes,
                                                std::string_view exe_name);

}  // namespace tulmo::core
