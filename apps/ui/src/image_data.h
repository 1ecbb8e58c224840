#pragma once

// A picture the user chose, as a data: URL the page can show: an app-scheme
// page cannot load a local path.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace tulmo::ui {

// The largest picture given out.
inline constexpr std::size_t kImageDataMaxBytes = 2 * 1024 * 1024;

// PNG, JPEG, WebP or GIF, judged by the first bytes (which also give the
// URL's type) of a regular file of at most kImageDataMaxBytes. Anything
// else fails with the system's own text.
base::Result<std::string> image_data_url(const std::filesystem::path& path);

}  // namespace tulmo::ui
