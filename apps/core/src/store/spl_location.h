#pragma once

// Where Soundpad keeps its sound list, and the two small readings its list
// reader shares with the import: a list index and the default category name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tulmo::core {

// "<base>/Leppsoft/soundlist.spl"; nothing on disk is looked at.
std::filesystem::path soundpad_list_path(const std::filesystem::path& base);

// Soundpad's default list below the folder that stands for %APPDATA% here:
// the XDG data home ($XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share), as the core's own data folder is found. Nothing when
// neither is known.
std::optional<std::filesystem::path> soundpad_default_list_path();

// A list index: white space at both ends removed, one optional leading '+',
// then ASCII digits only, within the unsigned 64-bit range.
std::optional<std::uint64_t> parse_spl_index(std::string_view text);

// The name of a list category without one: "Soundpad".
std::string_view default_spl_category();

}  // namespace tulmo::core
