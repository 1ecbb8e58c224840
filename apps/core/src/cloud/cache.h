#pragma once

// The cloud sound cache: sounds previewed or added from the cloud market or
// from a Discord soundboard are downloaded once into "cloud-cache" of the
// data folder and played or imported from there. There is no index: a file
// is cached when it exists under its final name. Fetches hold no lock; the
// temporary names are unique per process and call, and the first finished
// copy of a name wins.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "cloud/request.h"
#include "cloud/session.h"

namespace tulmo::core::cloud {

// The limit the cache is pruned to at start-up: 64 MiB.
inline constexpr std::uint64_t kCloudCacheLimit = 67'108'864;

// "{pid}-{n}" with this process's id and the next value of the process-wide
// counter that the cache and the share files draw their temporary names from.
std::string next_temp_serial();

// The folder of the cache in `data_dir`.
std::filesystem::path cloud_cache_dir(const std::filesystem::path& data_dir);

// The cache file "{id}.{ext}" of a cloud sound, downloaded when it is not
// there yet. The id must be a cloud id ("geçersiz ses kimliği") and `ext` one
// of wav, mp3, ogg, m4a, flac, webm ("desteklenmeyen biçim"). A cached file
// needs neither a sign-in nor the network.
CloudResult<std::filesystem::path> fetch_cloud_sound(CloudSession& session, std::string_view id,
                                                     std::string_view ext);

// The cache file "discord-{id}.mp3" or ".flac" of a Discord soundboard sound,
// the extension chosen by the downloaded bytes ("Discord sesi açılamadı" for
// anything else). The id is 1 to 25 ASCII digits ("geçersiz Discord ses
// kimliği"), checked before any file is touched.
CloudResult<std::filesystem::path> fetch_discord_sound(CloudSession& session, std::string_view id);

// Moves a finished download to its final name without ever replacing a copy
// that another fetch put there first (then the temporary file goes and the
// other copy is kept).
base::Status move_download_into_place(const std::filesystem::path& temp,
                                      const std::filesystem::path& final_path);

// A download the service throttled ("HTTP 429" in its text) is tried again
// up to 25 times, after waits of 1500 ms growing by half each time up to
// 10000 ms (219,780 ms in all). Any other failure, or the last 429, is the
// result.
using RetrySleep = std::function<void(std::chrono::milliseconds)>;
inline constexpr int kThrottleRetries = 25;
CloudResult<std::filesystem::path> fetch_with_throttle_retries(
    const std::function<CloudResult<std::filesystem::path>()>& fetch, const RetrySleep& sleep);

// Deletes the oldest regular files of the session's cache folder (by
// modification time, then size, then path) until their total is at most
// `limit`. Folders, symbolic links and special files are neither counted
// nor touched. Nothing is logged; an unreadable folder is left alone.
void prune_cloud_cache(const CloudSession& session, std::uint64_t limit);
void prune_cache_folder(const std::filesystem::path& folder, std::uint64_t limit);

}  // namespace tulmo::core::cloud
