/*
 * Works from environment variables and text alone, and answers a missing folder or a malformed
 * index with nullopt instead of an error.
 */
#include "store/spl_location.h"

#include <charconv>

#include "base/folders.h"

#include "store/records.h"

namespace fs = std::filesystem;

namespace tulmo::core {

fs::path soundpad_list_path(const fs::path& base) { return base / "Leppsoft" / "soundlist.spl"; }

std::optional<fs::path> soundpad_default_list_path() {
    // The same mapping as the data folder's: %APPDATA% is the XDG data home.
    if (auto x = base::env_var("XDG_DATA_HOME"); x && !x->empty() && x->front() == '/')
        return soundpad_list_path(*x);
    if (auto h = base::env_var("HOME"); h && !h->empty())
        return soundpad_list_path(fs::path(*h) / ".local" / "share");
    return std::nullopt;
}

std::optional<std::uint64_t> parse_spl_index(std::string_view text) {
    std::string_view s = trim_white_space(text);
    // The sign goes after the trim, so " +7 " reads as 7, while "+ 7" keeps a space that the digit
    // check refuses.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // With digits alone left, this catches overflow: 18446744073709551616 is one past the range
    // and gives nullopt.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string_view default_spl_category() { return "Soundpad"; }

}  // namespace tulmo::core
