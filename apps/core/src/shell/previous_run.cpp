#include "shell/previous_run.h"

#include <atomic>
#include <charconv>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/unicode.h"
#include "platform/boot_clock.h"
#include "platform/whole_file.h"

#include "diag/crash_record.h"
#include "diag/marks.h"

namespace fs = std::filesystem;

namespace tulmo::core {

namespace {

// The time of day and its blank ("HH:MM:SS ") that start every log line.
constexpr std::size_t kTimePrefixBytes = 9;

// The line without its time prefix; nothing for a line too short to have
// text after it, or one whose text would start inside a character.
std::optional<std::string_view> rest_of(std::string_view line) {
    if (line.size() <= kTimePrefixBytes) return std::nullopt;
    if ((static_cast<unsigned char>(line[kTimePrefixBytes]) & 0xC0) == 0x80) return std::nullopt;
    return line.substr(kTimePrefixBytes);
}

bool rest_begins(std::string_view line, std::string_view prefix) {
    auto rest = rest_of(line);
    return rest && rest->starts_with(prefix);
}

bool is_banner(std::string_view line) {
    auto rest = rest_of(line);
    return rest && rest->starts_with("Tulmo çekirdeği ") &&
           rest->find(" başlıyor") != std::string_view::npos;
}

bool is_failed_start(std::string_view line) { return rest_begins(line, "çekirdek başlatılamadı"); }

bool is_clean_end(std::string_view line) {
    auto rest = rest_of(line);
    return rest && (*rest == "kapandı" || rest->starts_with("kapandı (") ||
                    rest->starts_with("güncelleme: kurulum başlatıldı"));
}

// Lines split at each line feed (a carriage return before it dropped); a
// final line feed ends the last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.find(kTestMarker) == std::string_view::npos) lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// The banner of the previous run: the last banner that is not followed,
// within kFailedStartLookahead lines and before the next banner, by the line
// of a start that failed (a refused second start leaves exactly that pair in
// the running core's log).
std::optional<std::size_t> previous_run_start(const std::vector<std::string_view>& lines) {
    for (std::size_t b = lines.size(); b-- > 0;) {
        if (!is_banner(lines[b])) continue;
        bool failed = false;
        for (std::size_t j = b + 1; j < lines.size() && j <= b + kFailedStartLookahead; ++j) {
            if (is_banner(lines[j])) break;
            if (is_failed_start(lines[j])) {
                failed = true;
                break;
            }
        }
        if (!failed) return b;
    }
    return std::nullopt;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// A signed decimal integer, an optional "+" or "-" before the digits, white
// space trimmed at both ends; nothing for any other text.
std::optional<std::int64_t> parse_heartbeat(std::string_view text) {
    auto scalars = base::decode_utf8(text);
    if (!scalars) return std::nullopt;
    std::size_t first = 0, last = scalars->size();
    while (first < last && is_unicode_space((*scalars)[first])) ++first;
    while (last > first && is_unicode_space((*scalars)[last - 1])) --last;
    std::string digits;
    for (std::size_t i = first; i < last; ++i) base::append_utf8(digits, (*scalars)[i]);
    std::string_view s = digits;
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// A non-folder entry at the path (the only kind a delete would remove).
bool marker_exists(const fs::path& path) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

// Whether the last heartbeat of the previous run is older than this boot:
// the machine went down under it.
bool heartbeat_before_boot(const fs::path& data_dir, std::int64_t now_ms,
                           std::int64_t ms_since_boot) {
    auto text = platform::read_file(data_dir / kAliveFile);
    if (!text) return false;
    auto heartbeat = parse_heartbeat(*text);
    if (!heartbeat) return false;
    const std::int64_t boot_unix_s = (now_ms - ms_since_boot) / 1000;
    return *heartbeat < boot_unix_s;
}

}  // namespace

std::optional<std::string> crash_tail_of_log(std::string_view tail_bytes) {
    // The tail may begin inside a line or a character.
    const std::string text = base::sanitize_utf8(tail_bytes);
    const auto lines = split_lines(text);
    auto start = previous_run_start(lines);
    if (!start) return std::nullopt;
    for (std::size_t i = *start; i < lines.size(); ++i) {
        if (is_clean_end(lines[i])) return std::nullopt;
    }
    const std::size_t count = std::min(lines.size() - *start, kCrashTailMaxLines);
    const std::size_t from = lines.size() - count;
    std::string tail;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) tail.push_back('\n');
        tail.append(lines[i]);
    }
    return tail;
}

PreviousRun judge_previous_session(const fs::path& data_dir, std::int64_t now_ms,
                                   std::int64_t ms_since_boot) {
    PreviousRun run;
    // An unreadable log (the very first start) gives no verdict at all.
    auto bytes = platform::read_file_tail(data_dir / "core.log", kVerdictTailBytes);
    if (!bytes) return run;
    run.judged = true;
    run.crash_tail = crash_tail_of_log(*bytes);
    if (!run.crash_tail) return run;
    if (marker_exists(data_dir / kShutdownMarkFile) ||
        heartbeat_before_boot(data_dir, now_ms, ms_since_boot)) {
        base::log_line(kSessionEndedLine);
        run.crash_tail.reset();
    }
    return run;
}

void settle_previous_session(const fs::path& data_dir, const PreviousRun& run) {
    if (!run.judged) return;
    if (auto mark = data_dir / kShutdownMarkFile; marker_exists(mark)) {
        std::error_code ec;
        fs::remove(mark, ec);
    }
    take_last_panic(run.crash_tail);
}

PreviousRun check_previous_session() {
    PreviousRun run =
        judge_previous_session(base::resolve_data_dir(), base::now_ms(), platform::ms_since_boot());
    set_previous_run_crashed(run.crash_tail.has_value());
    return run;
}

}  // namespace tulmo::core
