#pragma once

// The verdict on the previous run, made at every start before the banner:
// from the tail of core.log and the marker files, did the previous run end
// cleanly, did the session end under it (machine shut down, user signed
// out), or did it end unexpectedly? Only the last keeps a crash tail, the
// previous run's last log lines, for the doctor and the crash report.
//
// The verdict is made in two parts. Judging reads and logs but consumes
// nothing, so a second start that is then refused leaves the running core's
// "shutdown-mark" and "last-panic.txt" alone; settling deletes the mark and
// takes the panic record, and runs only once the single-instance claim holds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tulmo::core {

// Bytes read from the end of core.log: several runs' worth of lines, read
// once per start.
inline constexpr std::uint64_t kVerdictTailBytes = 262'144;
// Lines holding it (written by tests) count for nothing.
inline constexpr std::string_view kTestMarker = "tulmo-test";
// Lines after a banner searched for the failed-start line.
inline constexpr std::size_t kFailedStartLookahead = 12;
inline constexpr std::size_t kCrashTailMaxLines = 300;
inline constexpr std::string_view kSessionEndedLine =
    "önceki oturum bilgisayar kapanırken/oturum kapatılırken bitti (çökme değil)";

// The crash tail of a log tail's bytes: the lines of the previous run, from
// its banner on (at most the last kCrashTailMaxLines), joined by line feeds;
// nothing when that run ended cleanly or no run start is found.
std::optional<std::string> crash_tail_of_log(std::string_view tail_bytes);

struct PreviousRun {
    // core.log could be read: only then are the markers settled.
    bool judged = false;
    // Kept when the previous run ended unexpectedly.
    std::optional<std::string> crash_tail;
};

// Judges the previous run from the files of `data_dir`, with the current Unix
// time and the time since boot (both in ms) for the heartbeat test. Logs
// kSessionEndedLine when the session ended under that run. Deletes nothing.
PreviousRun judge_previous_session(const std::filesystem::path& data_dir, std::int64_t now_ms,
                                   std::int64_t ms_since_boot);

// Deletes "shutdown-mark" in `data_dir` and hands the crash tail to
// take_last_panic; nothing at all when the run was not judged.
void settle_previous_session(const std::filesystem::path& data_dir, const PreviousRun& run);

// Early in start-up, before the banner: judges the data folder's files with
// the real clocks and sets previous_run_crashed. The caller settles the
// result later.
PreviousRun check_previous_session();

// previous_run_crashed() lives with the crash record (diag/crash_record.h).

}  // namespace tulmo::core
