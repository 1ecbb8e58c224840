#pragma once

// Starting tulmo-helper for the microphone component's commands. On Windows
// this goes through the elevation prompt; here nothing is elevated, and the
// helper runs as the user with an argument vector (no shell, no quoting).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace tulmo::ui {

// "tulmo-helper" in `folder`, when anything exists at that path.
std::optional<std::filesystem::path> helper_exe_path_in(const std::filesystem::path& folder);
// The same beside the running program; nothing when its path is unknown.
std::optional<std::filesystem::path> helper_exe_path();

// "tulmo-helper-{pid}-{ns}.json".
std::string helper_reply_name(std::uint32_t pid, std::int64_t unix_ns);
// An exit code as the reply-less error shows it: 0x and lowercase hex digits.
std::string helper_exit_code_text(std::uint32_t code);

// Runs the helper at `helper` with `args` plus "--result" and a fresh reply
// file in the per-user temporary folder, waits for it without a time limit,
// reads and deletes the reply, and answers its result or one error text.
std::expected<base::Json, std::string> run_helper_elevated_at(
    const std::optional<std::filesystem::path>& helper, const std::vector<std::string>& args);
// The name is the system's; nothing is elevated on this platform.
std::expected<base::Json, std::string> run_helper_elevated(const std::vector<std::string>& args);

// "status": the helper's whole standard output as JSON, or null (no helper,
// no start, no JSON). Never fails.
base::Json run_helper_status_at(const std::optional<std::filesystem::path>& helper);

}  // namespace tulmo::ui
