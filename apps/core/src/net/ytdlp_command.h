#pragma once

// What every yt-dlp run shares: the link check, the base command line, the
// cookies-file rule and the reading of yt-dlp's error output.
//
// Linux meanings: yt-dlp is started with an argument vector (no shell), its
// standard input on /dev/null, standard output and standard error as pipes,
// in a process group of its own so that a time limit's SIGKILL also ends a
// downloader child that holds the pipes. The user's temporary folder is the
// per-user 0700 folder (base::user_temp_dir), which the UI also writes its
// cookie files into: the shared system folder would let another user take
// or swap a fixed name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/process.h"

namespace tulmo::core {

// Fails with "bağlantı çok uzun", "bağlantı http:// ya da https:// ile
// başlamalı", "bağlantıda boşluk olmamalı" or "bağlantı eksik"; the checks
// apply to the link trimmed of white space.
base::Status validate_link_url(std::string_view url);

// The base command: `exe`, the fixed options, the script runtime when a
// `deno` file (or a link to one) is in the tools folder, then the cookies.
// Pipes for standard output and standard error; the caller appends its own
// arguments and starts it.
platform::SpawnOptions new_ytdlp_command(const std::filesystem::path& exe,
                                         const std::optional<std::filesystem::path>& cookies);

// "geçersiz çerez dosyası" unless the name is "tulmo-yt-" + 16 hexadecimal
// digits + ".txt", its folder resolves to the user's temporary folder, and it
// is a regular file (following links).
base::Status validate_cookies_file(const std::filesystem::path& path);

// The parameter's path unchanged, or that error as a parameter error
// (code -32602).
base::Result<std::optional<std::filesystem::path>> check_cookies_param(
    const std::optional<std::filesystem::path>& path);

// The LinkError (as an error value) that yt-dlp's error tail describes.
base::Error classify_ytdlp_error(std::string_view error_tail);

}  // namespace tulmo::core
