#pragma once

// The component file: what makes the sound server load the virtual
// microphone again after a restart or a new login. PipeWire reads a drop-in
// of pipewire-pulse; PulseAudio reads a .pa file that the user's default.pa
// includes through a marked block. Beside the component file sits its BLAKE3
// digest ("<file>.blake3"), which the core's doctor compares.
//
// Every line that loads something is "nofail": a deleted or broken component
// file can never stop the user's sound server from starting.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

#include "state.h"

namespace tulmo::helper {

// $XDG_CONFIG_HOME (when absolute), else ~/.config.
base::Result<std::filesystem::path> config_home();

std::filesystem::path component_file_path(ServerKind kind, const std::filesystem::path& config);
// The default.pa the PulseAudio daemon reads: it looks in ~/.pulse and then
// ~/.config/pulse (by HOME, whatever XDG_CONFIG_HOME says); when neither
// exists, ~/.config/pulse/default.pa is the one to create.
base::Result<std::filesystem::path> default_pa_path();

// The module arguments, from the platform's names only.
std::string null_sink_arguments();
std::string remap_source_arguments();

std::string component_file_text(ServerKind kind);

// A user default.pa replaces the system one, so one we create starts by
// including it.
inline constexpr std::string_view kSystemInclude = ".include /etc/pulse/default.pa\n";
inline constexpr std::string_view kBlockBegin =
    "### tulmo-helper: Tulmo sanal mikrofonu (başlangıç)";
inline constexpr std::string_view kBlockEnd = "### tulmo-helper: Tulmo sanal mikrofonu (bitiş)";

std::string include_block(const std::filesystem::path& component);

// `text` with our block: an existing block is replaced where it stands,
// else the block is appended at the end (after a line feed of ours when the
// text lacks a final one: `newline_added`).
base::Result<std::string> with_block(std::string_view text, const std::filesystem::path& component,
                                     bool* newline_added);
// `text` without our block (and without the line feed we added before it), or
// nothing when it holds none.
base::Result<std::optional<std::string>> without_block(std::string_view text, bool newline_added);

// Writes the component file, its sidecar and (PulseAudio) the include block,
// recording in `state` what it wrote and the backup of an existing default.pa
// (taken once, before its first change, into `data_dir`).
base::Status write_persistence(HelperState& state, ServerKind kind,
                               const std::filesystem::path& config,
                               const std::filesystem::path& data_dir);
// Removes what write_persistence recorded. Goes on after a failure and
// answers the first one.
base::Status remove_persistence(HelperState& state);

}  // namespace tulmo::helper
