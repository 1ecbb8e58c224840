/*
 * Hands an address to GIO's default handler, takes addresses apart for comparison and picks the
 * keyboards out of the kernel's text of input devices. The three jobs share no state. For the
 * keyboards, control runs from keyboard_names_from, which reads the file, to keyboard_names_in,
 * which gathers one device block at a time and asks two small parsers about its handlers and its
 * EV bitmap.
 */
#include "platform/webview/desktop.h"

#include <charconv>

#include <gio/gio.h>

#include "platform/whole_file.h"

namespace tulmo::platform {

base::Status open_uri_with_desktop(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "bilinmeyen hata";
        g_clear_error(&error);
        return base::fail(base::Error(fmt::format("adres açılamadı: {}", uri), text));
    }
    return {};
}

namespace {

// EV_REP is bit 20 of the EV bitmap (linux/input-event-codes.h).
constexpr unsigned kEvRepBit = 20;

// Tests one bit of the lowest word. For "120013" the shift by 20 leaves 1, so the device repeats;
// for "3" it leaves 0. Text that does not start with a hexadecimal number counts as no repeat.
bool has_auto_repeat(std::string_view ev_hex) {
    // The bitmap is hexadecimal words separated by spaces, the lowest last.
    const auto last_space = ev_hex.rfind(' ');
    std::string_view low =
        last_space == std::string_view::npos ? ev_hex : ev_hex.substr(last_space + 1);
    unsigned long long bits = 0;
    auto [p, ec] = std::from_chars(low.data(), low.data() + low.size(), bits, 16);
    if (ec != std::errc{}) return false;
    return (bits >> kEvRepBit) & 1U;
}

// Compares whole words, so "sysrq kbd leds" matches while a longer name that merely contains kbd
// does not.
bool has_kbd_handler(std::string_view handlers) {
    std::size_t start = 0;
    while (start < handlers.size()) {
        std::size_t end = handlers.find(' ', start);
        if (end == std::string_view::npos) end = handlers.size();
        if (handlers.substr(start, end - start) == "kbd") return true;
        start = end + 1;
    }
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

}  // namespace

std::vector<std::string> keyboard_names_in(std::string_view text) {
    std::vector<std::string> names;
    std::string name;
    bool kbd = false;
    bool repeat = false;
    // Closes a device block. All three values are reset, or a flag of one device would carry over
    // to the next.
    auto finish = [&] {
        if (kbd && repeat && !name.empty()) names.push_back(name);
        name.clear();
        kbd = repeat = false;
    };
    std::size_t start = 0;
    // The bound is inclusive, so an empty last line is still read; start then becomes size + 1 and
    // ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) {
            finish();
            continue;
        }
        if (line.starts_with("N: Name=")) {
            std::string_view v = line.substr(8);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            name = std::string(v);
        } else if (line.starts_with("H: Handlers=")) {
            kbd = has_kbd_handler(line.substr(12));
        } else if (line.starts_with("B: EV=")) {
            repeat = has_auto_repeat(line.substr(6));
        }
    }
    // The last block may have no blank line after it. If it had one, the name is empty by now and
    // nothing is added twice.
    finish();
    return names;
}

base::Result<std::vector<std::string>> keyboard_names_from(const std::filesystem::path& path) {
    auto text = TULMO_TRY(read_file(path));
    return keyboard_names_in(text);
}

std::optional<UrlParts> split_url(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    auto lower = [](std::string_view v) {
        std::string out(v);
        for (auto& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    };
    UrlParts parts;
    parts.scheme = lower(url.substr(0, sep));
    std::string_view rest = url.substr(sep + 3);
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    if (authority.starts_with('[')) {
        // The brackets stay: "[::1]:80" gives "[::1]". Without a closing one, npos + 1 is 0 and
        // the host ends up empty.
        authority = authority.substr(0, authority.find(']') + 1);
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        authority = authority.substr(0, colon);
    }
    parts.host = lower(authority);
    std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    parts.path = path.empty() ? "/" : std::string(path);
    return parts;
}

}  // namespace tulmo::platform
