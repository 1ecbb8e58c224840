/*
 * Checks API paths, cloud ids and header text before they go into requests, and encodes bytes as
 * base64url without padding. The functions keep no state, and the character tests compare ASCII
 * ranges directly, so the locale has no effect.
 */
#include "cloud/client.h"

#include <cstdint>

namespace tulmo::core::cloud {
namespace {

constexpr std::string_view kApiPrefix = "/v1/cloud/";

bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "%2e" or "%2f", in either case, anywhere in `text`.
bool has_encoded_dot_or_slash(std::string_view text) {
    // Written as i + 2 < size because size - 2 would wrap around for texts shorter than two
    // characters.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] == '2' &&
            (lower(text[i + 2]) == 'e' || lower(text[i + 2]) == 'f')) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool check_api_path(std::string_view path) {
    if (path.size() < kApiPrefix.size() || !path.starts_with(kApiPrefix)) return false;
    if (path.find("..") != std::string_view::npos) return false;
    if (path.find("//") != std::string_view::npos) return false;
    for (char c : path) {
        if (is_ascii_alnum(c)) continue;
        if (std::string_view("/-_?=&%.+").find(c) == std::string_view::npos) return false;
    }
    // Only the part before '?' is tested, or the whole path if there is none: "/v1/cloud/a%2Fb" is
    // refused, "/v1/cloud/a?u=%2F" passes.
    return !has_encoded_dot_or_slash(path.substr(0, path.find('?')));
}

bool is_cloud_id(std::string_view text) {
    if (text.size() != 12) return false;
    for (char c : text) {
        if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
    }
    return true;
}

std::string base64url_encode(std::string_view bytes) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // This is 4n/3 rounded up, the exact unpadded length: 1 byte gives 2 characters, 2 give 3 and
    // 3 give 4.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t g = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(g >> s) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t g = byte(i) << 16;
        out.push_back(kAlphabet[(g >> 18) & 63]);
        out.push_back(kAlphabet[(g >> 12) & 63]);
    } else if (rest == 2) {
        std::uint32_t g = (byte(i) << 16) | (byte(i + 1) << 8);
        out.push_back(kAlphabet[(g >> 18) & 63]);
        out.push_back(kAlphabet[(g >> 12) & 63]);
        out.push_back(kAlphabet[(g >> 6) & 63]);
    }
    return out;
}

bool is_line_safe(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; without it the view would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace tulmo::core::cloud
