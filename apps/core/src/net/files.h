#pragma once

// The downloads' file steps on the file layer, with errors as the system's
// own text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"

namespace tulmo::core::net_files {

// Creates or truncates `path` for writing with `mode` (also applied to a
// file that was there; 0600 or 0700, nothing for group or others).
base::Result<platform::File> create(const std::filesystem::path& path, std::uint32_t mode);
base::Status write(platform::File& file, std::string_view bytes);
// Flushes to disk and closes.
base::Status finish(platform::File& file);
// Renames over whatever file is at `to` (on Linux even one a running program
// holds open), then flushes the folder's entries.
base::Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
void remove_quietly(const std::filesystem::path& path);
// The size of a regular file; nothing when there is none.
std::optional<std::uint64_t> file_size(const std::filesystem::path& path);

}  // namespace tulmo::core::net_files
