#include "ipc/line_framer.h"

#include <cstring>

namespace tulmo::core {

std::span<char> LineFramer::prepare(std::size_t bytes) {
    // Drop what was handed out once it is most of the buffer, so that a long
    // run of short lines does not grow it.
    if (m_start > 0 && m_start * 2 >= m_filled) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_filled - m_start);
        m_filled -= m_start;
        m_start = 0;
    }
    if (m_buffer.size() < m_filled + bytes) m_buffer.resize(m_filled + bytes);
    return {m_buffer.data() + m_filled, bytes};
}

void LineFramer::commit(std::size_t bytes) { m_filled += bytes; }

LineFramer::Next LineFramer::next_line() {
    const std::size_t pending = m_filled - m_start;
    // Look no further than the longest line allows.
    const std::size_t limit = std::min(pending, kMaxLineBytes);
    const char* begin = m_buffer.data() + m_start;
    const void* nl =
        m_scanned < limit ? std::memchr(begin + m_scanned, '\n', limit - m_scanned) : nullptr;
    if (nl) {
        const std::size_t length = static_cast<const char*>(nl) - begin;
        std::string_view line(begin, length);
        m_start += length + 1;
        m_scanned = 0;
        return line;
    }
    m_scanned = limit;
    if (pending > kMaxLineBytes) return TooLong{};
    return NeedMore{};
}

std::optional<std::string_view> LineFramer::take_rest() {
    if (m_start == m_filled) return std::nullopt;
    std::string_view rest(m_buffer.data() + m_start, m_filled - m_start);
    m_start = m_filled;
    m_scanned = 0;
    return rest;
}

namespace {

// The code point ending at `end` (exclusive) in valid UTF-8, and its length.
std::pair<char32_t, std::size_t> last_scalar(std::string_view s, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + start);
    const std::size_t n = end - start;
    char32_t c = n == 1 ? p[0] : n == 2 ? (p[0] & 0x1F) : n == 3 ? (p[0] & 0x0F) : (p[0] & 0x07);
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
    return {c, n};
}

std::pair<char32_t, std::size_t> first_scalar(std::string_view s, std::size_t begin) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + begin);
    const std::size_t n = p[0] < 0x80 ? 1 : p[0] < 0xE0 ? 2 : p[0] < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? p[0] : n == 2 ? (p[0] & 0x1F) : n == 3 ? (p[0] & 0x0F) : (p[0] & 0x07);
    for (std::size_t i = 1; i < n && begin + i < s.size(); ++i) c = (c << 6) | (p[i] & 0x3F);
    return {c, n};
}

// The White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        auto [c, n] = first_scalar(text, begin);
        if (!is_white_space(c)) break;
        begin += n;
    }
    while (end > begin) {
        auto [c, n] = last_scalar(text, end);
        if (!is_white_space(c)) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::optional<base::Json> is_subscribe_request(std::string_view line) {
    // A string that reads as "events.subscribe" holds it literally or uses an
    // escape: any other line cannot be a subscription and is not parsed here,
    // on the I/O thread.
    if (line.find("events.subscribe") == std::string_view::npos &&
        line.find('\\') == std::string_view::npos) {
        return std::nullopt;
    }
    auto value = base::parse_json(line);
    if (!value || !value->is_object()) return std::nullopt;
    auto method = value->find("method");
    if (method == value->end() || !method->is_string() ||
        method->get_ref<const std::string&>() != "events.subscribe") {
        return std::nullopt;
    }
    auto id = value->find("id");
    if (id == value->end()) return base::Json(nullptr);
    return std::move(*id);
}

}  // namespace tulmo::core
