#pragma once

// A helper tool's output (yt-dlp's standard output and error) taken apart
// into lines as it arrives, with a bound on what is held: a tool that writes
// without a line end, or megabytes of lines, must not grow the core.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tulmo::core {

struct ToolLine {
    // Without its "\n" or "\r\n"; at most the splitter's line limit, a cut
    // never leaving half a UTF-8 sequence at the end.
    std::string text;
    // The line was longer than the limit; the rest up to its end is dropped.
    bool cut = false;
};

class ToolLineSplitter {
  public:
    explicit ToolLineSplitter(std::size_t max_line) : m_max_line(max_line) {}

    // Appends the complete lines of `bytes` (with what came before) to `out`.
    void feed(std::string_view bytes, std::vector<ToolLine>& out);
    // The last line, when the output ended without a line end; nothing when
    // there is none.
    bool finish(ToolLine& out);

    // The bytes held for the line in progress (at most the line limit and
    // one byte).
    std::size_t pending_bytes() const { return m_pending.size(); }

  private:
    // The line held; `ended` when a "\n" closed it (only then is a "\r"
    // before it a part of the line end).
    ToolLine take(bool ended);

    std::size_t m_max_line;
    std::string m_pending;
    bool m_cut = false;
};

}  // namespace tulmo::core
