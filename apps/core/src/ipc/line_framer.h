#pragma once

// Line framing of the pipe: UTF-8 lines ended by one newline byte, at most
// kMaxLineBytes long counting the newline.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"

namespace tulmo::core {

// A request line carries at most one whole settings record or a long list of
// ids; 1 MiB is far above both and keeps one client from making the core
// buffer without bound.
inline constexpr std::size_t kMaxLineBytes = 1'048'576;
// Bytes asked of the socket per read.
inline constexpr std::size_t kReadChunkBytes = 8192;

// Collects the bytes read from one connection and cuts them into lines.
class LineFramer {
  public:
    struct NeedMore {};
    struct TooLong {};
    // A line without its newline, valid until the next call.
    using Next = std::variant<std::string_view, NeedMore, TooLong>;

    // Room for the next read; `commit` tells how much of it was filled.
    std::span<char> prepare(std::size_t bytes = kReadChunkBytes);
    void commit(std::size_t bytes);

    // The next whole line. TooLong as soon as the line in front holds more
    // than kMaxLineBytes with its newline, without waiting for its end.
    Next next_line();
    // At the end of the stream: the last line when it had no newline.
    std::optional<std::string_view> take_rest();

    // Bytes the buffer holds room for.
    std::size_t buffer_bytes() const { return m_buffer.size(); }

  private:
    std::string m_buffer;
    std::size_t m_start = 0;    // first byte not yet handed out
    std::size_t m_scanned = 0;  // bytes from m_start known to hold no newline
    std::size_t m_filled = 0;   // bytes of m_buffer holding data
};

// `text` without leading and trailing Unicode white space (tab, carriage
// return, blank, U+00A0, U+2028, ...). `text` must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

// The id of a subscription request: the line parses as a JSON object whose
// "method" is the string "events.subscribe"; its "id", or null without one.
// Nothing for every other line ("jsonrpc" plays no part).
std::optional<base::Json> is_subscribe_request(std::string_view line);

}  // namespace tulmo::core
