#pragma once

// The plain-text problem report support staff read: version and system, the
// microphone route and its component, the helper's view, the library size,
// the route diagnosis with every microphone, the settings and the end of the
// core log, with private text redacted.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

#include "controller/controller_slot.h"
#include "protocol/results_devices.h"

namespace tulmo::core {

inline constexpr std::size_t kReportLogLines = 150;
inline constexpr std::uint64_t kLogTailBytes = 524'288;

// The name is the report's own; here it reads "{PRETTY_NAME} (derleme
// {kernel release})" from os-release and uname, "?" for what cannot be read.
std::string windows_version_text();

// PRETTY_NAME's value from an os-release text: one pair of surrounding quotes
// removed and the shell escapes of " \ $ ` undone.
std::optional<std::string> os_release_pretty_name(std::string_view text);

// The last `max_lines` lines of the log, oldest first, from at most its last
// 512 KiB (the partial first line then dropped), lines holding "tulmo-test"
// left out. Empty when the file cannot be opened.
std::vector<std::string> read_log_tail(const std::filesystem::path& path, std::size_t max_lines);

// "Some(0.85)": the shortest text reading back to the same float, with at
// least one digit after the point; "None" when absent.
std::string report_level_text(const std::optional<float>& level);
// "Some(\"…\")" with quote and backslash escaped; "None" when absent.
std::string report_option_text(const std::optional<std::string>& text);

// The verdict as compact JSON, "kind" first, then its fields in declaration
// order.
std::string mic_verdict_text(const MicRouteCheck& verdict);

// The helper line from `tulmo-helper status`'s reply (none: the run failed).
std::string helper_status_line(const std::optional<base::Json>& status);

// The cloud user's name and username (empty when signed out or without a
// session) and the login name: the names the redaction removes.
std::vector<std::string> report_redaction_names(const ControllerHandle& state);

// The whole report, redacted. Never fails. The Controller lock is taken
// twice, briefly; the caller must not hold it.
std::string build_problem_report(const ControllerHandle& state);

// Writes the text to `path` through a temporary file in the same folder
// renamed over it: a reader never sees half a report, and a final link is
// replaced, never followed. The file follows the umask.
base::Status write_report_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tulmo::core
