/*
 * Reads a sound list written as XML-like markup in one forward pass and collects its sounds and
 * its categories with their parents. The scanner finds one tag at a time, reads its attributes
 * into member fields, and then lets the open-element stack decide what the tag means in its place.
 * Category entries refer to sounds by index and are checked against the sound count only after the
 * whole text is read. Malformed input is no error: an unterminated construct ends the scan, and
 * what was collected up to there is returned.
 */
#include "store/spl.h"

#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/unicode.h"

#include "store/records.h"
#include "store/spl_location.h"

namespace tulmo::core {
namespace {

// The length of the white-space character at s[i], or 0 when there is none.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    auto c0 = static_cast<unsigned char>(s[i]);
    // ASCII is settled without ICU: the blank and 0x09 to 0x0D, which are tab, line feed, vertical
    // tab, form feed and carriage return.
    if (c0 < 0x80) return (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0d)) ? 1 : 0;
    UChar32 c;
    auto off = static_cast<std::int32_t>(i);
    // U8_NEXT moves `off` past the character, so off - i is its byte length, 2 for U+00A0. For
    // ill-formed bytes it sets c negative, which has to be ruled out before the property lookup.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), off,
            static_cast<std::int32_t>(s.size()), c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return 0;
    return static_cast<std::size_t>(off) - i;
}

// The length of the (possibly ill-formed) character at s[i], at least 1.
std::size_t char_len(std::string_view s, std::size_t i) {
    std::size_t n = base::utf8_sequence_length(s, i);
    // The minimum of 1 keeps the loops that step by this length moving over ill-formed bytes.
    return n ? n : 1;
}

// Position and length of the first white-space character in s, if any.
std::optional<std::pair<std::size_t, std::size_t>> first_white_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); i += char_len(s, i))
        if (std::size_t n = white_space_at(s, i)) return std::pair(i, n);
    return std::nullopt;
}

// The last white-space-separated word of s (empty when s is blank).
std::string_view last_word(std::string_view s) {
    // Moves to just behind each white-space character, so after the loop it marks the start of the
    // final word, or the end of s when s is empty or ends in white space.
    std::size_t word_start = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (std::size_t n = white_space_at(s, i)) {
            i += n;
            word_start = i;
        } else {
            i += char_len(s, i);
        }
    }
    // Trailing white space ends a word: look back for the word before it.
    if (word_start == s.size()) {
        std::string_view t = trim_white_space(s);
        if (t.empty()) return {};
        // The trimmed text no longer ends in white space, so this recurses once at most: "a b "
        // becomes "a b" and gives "b".
        return last_word(t);
    }
    return s.substr(word_start);
}

// Reads decimal digits, or hexadecimal ones after x or X; "x41" gives 4 × 16 + 1 = 65. One plus
// sign before the digits is accepted. Anything else, including no digits at all, gives nullopt,
// and the caller then keeps the reference as plain text.
std::optional<std::uint32_t> numeric_reference(std::string_view ref) {
    // ref is the text after "#".
    int base = 10;
    if (!ref.empty() && (ref.front() == 'x' || ref.front() == 'X')) {
        base = 16;
        ref.remove_prefix(1);
    }
    if (!ref.empty() && ref.front() == '+') ref.remove_prefix(1);
    if (ref.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : ref) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        // Checking after every digit keeps v small enough that the next multiplication cannot
        // overflow, however many digits follow.
        if (v > 0x10FFFF) return std::nullopt;  // at most 8 digits fit before this
    }
    // Surrogate halves are not characters and have no valid UTF-8 form.
    if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// The five entities XML predefines, matched case-sensitively. An unknown name gives nullopt and
// stays in the text as written.
std::optional<std::string_view> named_entity(std::string_view name) {
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "amp") return "&";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    return std::nullopt;
}

// One open element.
struct OpenElement {
    // A view into the scanned text, like the keys of m_positions, so the text must outlive the
    // scanner.
    std::string_view name;
    // Index in categories of this element when it is a counted category.
    std::optional<std::size_t> category;
    // The nearest counted category at or below this entry, so that lookups
    // never walk the stack.
    std::optional<std::size_t> nearest_category;
};

// Good for one run, since run moves the list out. m_stack and m_positions describe the same open
// elements and must change together, which is why push and close_element do all the changing.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    SplList run() {
        std::size_t pos = 0;
        while (pos < m_text.size()) {
            std::size_t lt = m_text.find('<', pos);
            if (lt == std::string_view::npos) break;
            std::string_view rest = m_text.substr(lt);
            std::string_view end_marker;
            std::size_t skip = 0;
            // Must be tested before "<!", which also matches a comment and would end it at the
            // first '>', as in "<!-- a > b -->".
            if (rest.starts_with("<!--")) {
                end_marker = "-->";
                skip = 4;
            } else if (rest.starts_with("<?")) {
                end_marker = "?>";
                skip = 2;
            } else if (rest.starts_with("<!")) {
                end_marker = ">";
                skip = 2;
            }
            if (skip) {
                // The search starts behind the opening marker, so the dashes of "<!-->" cannot
                // serve as its end as well.
                std::size_t e = m_text.find(end_marker, lt + skip);
                if (e == std::string_view::npos) break;
                pos = e + end_marker.size();
                continue;
            }
            std::size_t gt = tag_end(lt + 1);
            if (gt == std::string_view::npos) break;
            handle_tag(m_text.substr(lt + 1, gt - lt - 1));
            pos = gt + 1;
        }
        // Done last because a category may name sounds that are listed after it. With 3 sounds,
        // the indices 0 to 2 stay and 3 is dropped.
        auto count = static_cast<std::uint64_t>(m_list.sounds.size());
        for (auto& c : m_list.categories)
            std::erase_if(c.sounds, [&](std::uint64_t i) { return i >= count; });
        return std::move(m_list);
    }

  private:
    // The first '>' from `from` that lies outside quotes.
    std::size_t tag_end(std::size_t from) const {
        // On a quote, jumps to the next quote of the same kind, so the '>' in title="a > b" does
        // not end the tag. A quote that is never closed gives npos, which stops the scan.
        std::size_t i = from;
        for (;;) {
            i = m_text.find_first_of(">\"'", i);
            if (i == std::string_view::npos || m_text[i] == '>') return i;
            std::size_t close = m_text.find(m_text[i], i + 1);
            if (close == std::string_view::npos) return close;
            i = close + 1;
        }
    }

    void handle_tag(std::string_view content) {
        if (!content.empty() && content.front() == '/') {
            close_element(trim_white_space(content.substr(1)));
            return;
        }
        // Noted before the slashes are stripped, as they would otherwise end up in the name of a
        // tag without attributes, such as "<Sound/>".
        bool self_closing = !content.empty() && content.back() == '/';
        while (!content.empty() && content.back() == '/') content.remove_suffix(1);
        std::string_view name = content, attr_text;
        if (auto ws = first_white_space(content)) {
            name = content.substr(0, ws->first);
            attr_text = content.substr(ws->first + ws->second);
        }
        // Called even when there is no attribute text, because it also clears the values of the
        // previous tag before open_element looks at them.
        read_attributes(attr_text);
        open_element(name, self_closing);
    }

    void read_attributes(std::string_view t) {
        m_url.reset();
        m_title.reset();
        m_id.reset();
        m_name.reset();
        m_has_type = false;
        std::size_t cursor = 0;
        for (;;) {
            std::size_t eq = t.find('=', cursor);
            if (eq == std::string_view::npos) return;
            // Taking the last word before '=' skips stray words: in `foo id="3"` the key is "id".
            std::string_view key = last_word(t.substr(cursor, eq - cursor));
            std::size_t v = eq + 1;
            while (v < t.size()) {
                std::size_t n = white_space_at(t, v);
                if (!n) break;
                v += n;
            }
            // A value without quotes ends the reading, but attributes already found on this tag
            // are kept.
            if (v >= t.size() || (t[v] != '"' && t[v] != '\'')) return;
            std::size_t close = t.find(t[v], v + 1);
            if (close == std::string_view::npos) return;
            std::string_view raw = t.substr(v + 1, close - v - 1);
            // Only the attributes the import uses are kept; a later one of the
            // same name replaces an earlier one.
            if (key == "url") {
                m_url = decode_spl_entities(raw);
            } else if (key == "title") {
                m_title = decode_spl_entities(raw);
            } else if (key == "id") {
                m_id = decode_spl_entities(raw);
            } else if (key == "name") {
                m_name = decode_spl_entities(raw);
            } else if (key == "type") {
                // Only the presence of the attribute counts; its value is not looked at.
                m_has_type = true;
            }
            cursor = close + 1;
        }
    }

    std::optional<std::size_t> nearest_category() const {
        return m_stack.empty() ? std::nullopt : m_stack.back().nearest_category;
    }

    void push(std::string_view name, std::optional<std::size_t> category) {
        OpenElement e{name, category, category ? category : nearest_category()};
        // Recorded before the element is added, when the stack size is still the index it is about
        // to get.
        m_positions[name].push_back(m_stack.size());
        m_stack.push_back(e);
    }

    // Closes the innermost open element of this name along with everything still open inside it,
    // so a missing inner end tag does no lasting harm. An end tag that matches nothing is ignored.
    void close_element(std::string_view name) {
        auto it = m_positions.find(name);
        if (it == m_positions.end() || it->second.empty()) return;
        std::size_t at = it->second.back();
        while (m_stack.size() > at) {
            // The top of the stack is always the highest position of its name, so removing the
            // last entry of that list keeps both structures in step.
            auto& list = m_positions[m_stack.back().name];
            list.pop_back();
            m_stack.pop_back();
        }
    }

    void open_element(std::string_view name, bool self_closing) {
        if (name == "Sound") {
            if (!m_stack.empty() && m_stack.back().name == "Soundlist") {
                // A sound without url or title is still added, with empty strings, because
                // skipping it would shift the index of every later sound.
                m_list.sounds.push_back({m_url.value_or(""), m_title.value_or("")});
            } else if (!m_stack.empty() && m_stack.back().category && m_id) {
                if (auto i = parse_spl_index(*m_id))
                    m_list.categories[*m_stack.back().category].sounds.push_back(*i);
            }
        } else if (name == "Category" && !m_has_type) {
            // A missing or blank name falls back to the default category name.
            std::string_view trimmed = m_name ? trim_white_space(*m_name) : std::string_view();
            SplCategory c;
            c.name = std::string(trimmed.empty() ? default_spl_category() : trimmed);
            // The nearest counted category around this one. Elements in between that are not
            // counted, such as a category with a type, are passed over.
            c.parent = nearest_category();
            m_list.categories.push_back(std::move(c));
            if (!self_closing) push(name, m_list.categories.size() - 1);
            return;
        }
        // Elements of no interest are pushed too. This makes the direct-parent tests above exact:
        // a sound inside an uncounted category is not added to the counted one around it.
        if (!self_closing) push(name, std::nullopt);
    }

    std::string_view m_text;
    SplList m_list;
    std::vector<OpenElement> m_stack;
    // Stack positions of the open elements of each name, lowest first.
    std::unordered_map<std::string_view, std::vector<std::size_t>> m_positions;
    // Attributes of the tag being handled. An empty optional means the attribute was absent, which
    // differs from a present but empty value.
    std::optional<std::string> m_url, m_title, m_id, m_name;
    bool m_has_type = false;
};

}  // namespace

std::string decode_spl_entities(std::string_view value) {
    std::string out;
    // Enough for the whole result, since a reference is never shorter than the UTF-8 character it
    // stands for.
    out.reserve(value.size());
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t amp = value.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(value.substr(pos));
            break;
        }
        out.append(value.substr(pos, amp - pos));
        // Steps past the '&' alone, so after a failed reference the following text is scanned
        // again: "&&lt;" gives "&<". Decoded output is not rescanned, so "&amp;lt;" gives "&lt;".
        pos = amp + 1;
        // A reference has at most 9 bytes between '&' and ';'.
        std::size_t semi = value.substr(0, std::min(value.size(), amp + 11)).find(';', amp + 1);
        if (semi == std::string_view::npos) {
            out.push_back('&');
            continue;
        }
        std::string_view ref = value.substr(amp + 1, semi - amp - 1);
        if (auto named = named_entity(ref)) {
            out.append(*named);
            pos = semi + 1;
        } else if (!ref.empty() && ref.front() == '#') {
            if (auto cp = numeric_reference(ref.substr(1))) {
                base::append_utf8(out, static_cast<char32_t>(*cp));
                pos = semi + 1;
            } else {
                out.push_back('&');
            }
        } else {
            out.push_back('&');
        }
    }
    return out;
}

SplList parse_spl(std::string_view text) { return Scanner(text).run(); }

}  // namespace tulmo::core
