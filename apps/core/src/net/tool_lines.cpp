#include "net/tool_lines.h"

#include <algorithm>

#include "base/unicode.h"

namespace tulmo::core {

namespace {

// Drops an incomplete UTF-8 sequence that a cut left at the end (at most
// three bytes: the longest sequence is four).
void trim_cut_sequence(std::string& s) {
    for (std::size_t drop = 1; drop <= 3 && drop <= s.size(); ++drop) {
        auto lead = static_cast<unsigned char>(s[s.size() - drop]);
        if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t need = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        if (need > drop) s.resize(s.size() - drop);
        return;
    }
}

}  // namespace

ToolLine ToolLineSplitter::take(bool ended) {
    if (m_pending.size() > m_max_line) {
        // The byte beyond the limit: a line end's "\r", or the sign of a cut.
        bool cr_only =
            ended && !m_cut && m_pending.size() == m_max_line + 1 && m_pending.back() == '\r';
        if (!cr_only) m_cut = true;
        m_pending.resize(m_max_line);
    } else if (ended && !m_cut && m_pending.ends_with('\r')) {
        m_pending.pop_back();
    }
    ToolLine line{std::move(m_pending), m_cut};
    m_pending.clear();
    m_cut = false;
    if (line.cut) trim_cut_sequence(line.text);
    return line;
}

void ToolLineSplitter::feed(std::string_view bytes, std::vector<ToolLine>& out) {
    while (!bytes.empty()) {
        auto nl = bytes.find('\n');
        std::string_view part = bytes.substr(0, nl);
        // One byte beyond the limit is kept, so that a "\r" right at it still
        // tells a full line from a cut one.
        std::size_t room = m_max_line + 1 - std::min(m_pending.size(), m_max_line + 1);
        m_pending.append(part.substr(0, room));
        if (part.size() > room) m_cut = true;
        if (nl == std::string_view::npos) break;
        bytes.remove_prefix(nl + 1);
        out.push_back(take(true));
    }
}

bool ToolLineSplitter::finish(ToolLine& out) {
    if (m_pending.empty() && !m_cut) return false;
    out = take(false);
    return true;
}

}  // namespace tulmo::core
