#pragma once

// Free space of a volume: the stand-in for GetDiskFreeSpaceExW's "available
// to the caller".

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace tulmo::platform {

// Bytes the calling user may still write on the volume holding `path`
// (statvfs: f_bavail × f_frsize).
base::Result<std::uint64_t> free_bytes_for_user(const std::filesystem::path& path);

}  // namespace tulmo::platform
