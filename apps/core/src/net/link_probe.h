#pragma once

// What a web link holds, asked of yt-dlp without downloading anything.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"

#include "protocol/results_speech.h"

namespace tulmo::core {

// Runs yt-dlp once in its dump mode (deadline "ytdlp_probe_ms") and reads its
// description; playlists, items over 20 minutes and live streams are refused
// with a LinkError.
base::Result<LinkInfo> probe_link(std::string_view url,
                                  const std::optional<std::filesystem::path>& cookies);

// The reading of yt-dlp's description (for a link the client gave).
base::Result<LinkInfo> read_link_description(const base::Json& description, std::string_view url);

}  // namespace tulmo::core
