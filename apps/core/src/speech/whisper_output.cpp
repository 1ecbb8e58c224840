/*
 * Turns the engine's JSON into a transcript in two passes. The first reads each segment leniently,
 * with defaults for missing or mistyped members, and drops those that are empty, annotations,
 * invented phrases or repeats too many. The second walks the engine's segments again beside the
 * kept ones and builds timed words from the tokens of the matches. Segments hold pointers into the
 * parsed document, which therefore has to stay alive until the words are built. Text is compared
 * in a folded form, but the transcript keeps the engine's own spelling.
 */
#include "speech/whisper_output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"
#include "base/unicode.h"

namespace tulmo::core {

namespace {

using base::Json;

// The White_Space property; a closed, stable set, so no table lookup is needed.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the scalar at s[i]; an ill-formed byte reads as U+FFFD of length 1.
std::pair<char32_t, std::size_t> scalar_at(std::string_view s, std::size_t i) {
    std::size_t n = base::utf8_sequence_length(s, i);
    if (n == 0) return {0xFFFD, 1};
    auto u = static_cast<unsigned char>(s[i]);
    // The lead byte keeps 5, 4 or 3 payload bits for sequences of 2, 3 or 4 bytes, and each later
    // byte adds 6. For "ğ" (C4 9F) that is 0x04, then 0x04 << 6 | 0x1F = 0x11F.
    char32_t c = n == 1 ? u : n == 2 ? (u & 0x1F) : n == 3 ? (u & 0x0F) : (u & 0x07);
    for (std::size_t k = 1; k < n; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {c, n};
}

// Splits `text` into its scalars with their byte offsets.
std::vector<std::pair<std::size_t, std::pair<char32_t, std::size_t>>> scalars(
    std::string_view text) {
    // Each entry is {byte offset, {scalar, byte length}}: "ğa" gives {0, {0x11F, 2}} and {2,
    // {0x61, 1}}. An ill-formed byte still advances by one, so the loop ends on any input.
    std::vector<std::pair<std::size_t, std::pair<char32_t, std::size_t>>> out;
    for (std::size_t i = 0; i < text.size();) {
        auto sc = scalar_at(text, i);
        out.push_back({i, sc});
        i += sc.second;
    }
    return out;
}

// Opening and closing marks; a segment is an annotation when it starts with one and ends with its
// partner.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kAnnotationBrackets{{
    {"[", "]"},
    {"(", ")"},
    {"*", "*"},
    {"\u266A", "\u266A"},
    {"<", ">"},
}};

// Looked for anywhere inside a segment, so a short entry covers longer wordings: "abone ol" also
// drops "Abone olun!". A match drops the whole segment. Entries go through the comparison form
// before the search, so they may be written with 'ı'.
constexpr std::array<std::string_view, 12> kInventedPhrases{
    "abone olmayı unutmayın",
    "abone ol",
    "altyazı m.k.",
    "altyazi m.k.",
    "izlediğiniz için teşekkürler",
    "bizi takip etmeyi unutmayın",
    "beni takip etmeyi unutmayın",
    "kanalıma abone",
    "thanks for watching",
    "subscribe to my channel",
    "please subscribe",
    "thank you for watching",
};

// How many segments of one comparison form are kept.
constexpr int kRepeatLimit = 3;

// A member of an object, or nothing when `v` is no object or lacks it.
const Json* member(const Json& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

// Reads v[a][b]. A missing level, a non-object on the way or a value that read_i64 refuses all
// give nothing, so each caller picks its own default.
std::optional<std::int64_t> integer_at(const Json& v, std::string_view a, std::string_view b) {
    const Json* outer = member(v, a);
    const Json* inner = outer ? member(*outer, b) : nullptr;
    if (!inner) return std::nullopt;
    auto n = base::read_i64(*inner);
    if (!n) return std::nullopt;
    return *n;
}

std::optional<std::string> string_member(const Json& v, std::string_view key) {
    const Json* m = member(v, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

bool is_annotation(std::string_view t) {
    // Without this a lone "*" would count as both its opening and its closing mark. The size is in
    // bytes, so a single "♪", three bytes long, does count as an annotation.
    if (t.size() <= 1) return false;
    return std::any_of(kAnnotationBrackets.begin(), kAnnotationBrackets.end(),
                       [&](auto& p) { return t.starts_with(p.first) && t.ends_with(p.second); });
}

bool holds_invented_phrase(std::string_view form) {
    return std::any_of(kInventedPhrases.begin(), kInventedPhrases.end(), [&](auto phrase) {
        return form.find(whisper_comparison_form(phrase)) != std::string_view::npos;
    });
}

// No letter and no digit anywhere in the text.
bool is_punctuation(std::string_view t) {
    for (auto& [at, sc] : scalars(t)) {
        if (base::is_unicode_alnum(sc.first)) return false;
    }
    // Also true for an empty text; segment_words skips those before asking.
    return true;
}

// The pieces of `text` between runs of white space, joined by single spaces.
std::string collapse_white_space(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (auto& [at, sc] : scalars(text)) {
        if (is_white_space(sc.first)) {
            // The space is owed, not written, until another piece follows. Leading white space
            // owes none because `out` is still empty, and trailing white space is never paid out.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.append(text.substr(at, sc.second));
    }
    return out;
}

// One segment as read, before filtering. `tokens` points into the parsed document and is null when
// the member is missing or no array.
struct EngineSegment {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::string text;  // trimmed
    const Json* tokens = nullptr;
};

// Joins the engine's tokens into words. A token opens a new word when its raw text starts with a
// space; otherwise it continues the last one, and punctuation joins the last word even after a
// space. The first usable token opens a word whatever it is.
std::vector<TranscriptWord> segment_words(const EngineSegment& seg) {
    std::vector<TranscriptWord> words;
    if (seg.tokens) {
        for (const Json& tok : *seg.tokens) {
            auto raw = string_member(tok, "text");
            if (!raw || raw->empty()) continue;
            // Tokens such as "[_BEG_]" are the engine's markers, not speech.
            if (raw->size() >= 2 && raw->starts_with("[_")) continue;
            std::int64_t start = integer_at(tok, "offsets", "from").value_or(seg.from);
            std::int64_t end = integer_at(tok, "offsets", "to").value_or(seg.from);
            // Trimmed into a separate view, because the leading space in `raw` is still needed
            // below to find the word boundary.
            std::string_view text = whisper_trim(*raw);
            if (text.empty()) continue;
            bool punct = is_punctuation(text);
            if (!words.empty() && (punct || !raw->starts_with(' '))) {
                words.back().text.append(text);
                // Punctuation doesn't lengthen a word: "Mer" 0-200, "haba" 200-400 and "," 400-420
                // give "Merhaba," ending at 400. The max keeps a token with an early or missing
                // end from shortening the word.
                if (!punct) words.back().end_ms = std::max(words.back().end_ms, end);
            } else {
                words.push_back({start, std::max(end, start), std::string(text)});
            }
        }
    }
    // std::clamp needs its low bound not above its high one, so a segment that ends before it
    // starts is treated as ending at its start.
    std::int64_t upper = std::max(seg.to, seg.from);
    for (auto& w : words) {
        w.start_ms = std::clamp(w.start_ms, seg.from, upper);
        // The start is already clamped, so it can serve as the low bound and end >= start holds.
        // In a segment of 100-1000, a word at 50-150 becomes 100-150 and one at 900-1500 becomes
        // 900-1000.
        w.end_ms = std::clamp(w.end_ms, w.start_ms, std::max(seg.to, w.start_ms));
    }
    return words;
}

}  // namespace

// The result is a view into `text` and lives no longer than it does. Ill-formed bytes read as
// U+FFFD, which is no white space, so they stay.
std::string_view whisper_trim(std::string_view text) {
    auto sc = scalars(text);
    std::size_t first = 0;
    while (first < sc.size() && is_white_space(sc[first].second.first)) ++first;
    if (first == sc.size()) return {};
    std::size_t last = sc.size();
    while (last > first && is_white_space(sc[last - 1].second.first)) --last;
    std::size_t begin = sc[first].first;
    // The end is the last kept scalar's offset plus its length, so a multi-byte character isn't
    // cut.
    std::size_t end = sc[last - 1].first + sc[last - 1].second.second;
    return text.substr(begin, end - begin);
}

// Both letters are replaced before lowering, since U+0130 would otherwise lower to 'i' and a
// combining dot. Going byte by byte is enough: in UTF-8, C4 occurs only as a lead byte.
std::string whisper_comparison_form(std::string_view text) {
    std::string mapped;
    mapped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // U+0130 and U+0131 are C4 B0 and C4 B1.
        if (text[i] == '\xC4' && i + 1 < text.size() &&
            (text[i + 1] == '\xB0' || text[i + 1] == '\xB1')) {
            mapped.push_back('i');
            ++i;
        } else {
            mapped.push_back(text[i]);
        }
    }
    return base::to_lower(mapped);
}

base::Result<Transcript> parse_whisper_json(std::string_view bytes) {
    auto doc = base::parse_json(bytes);
    if (!doc) return base::fail(std::move(doc.error()).context("transkript çıktısı çözülemedi"));

    Transcript out;
    if (const Json* result = member(*doc, "result")) {
        out.lang = string_member(*result, "language").value_or("");
    }

    std::vector<EngineSegment> engine;
    if (const Json* list = member(*doc, "transcription"); list && list->is_array()) {
        for (const Json& s : *list) {
            EngineSegment seg;
            seg.from = integer_at(s, "offsets", "from").value_or(0);
            seg.to = integer_at(s, "offsets", "to").value_or(0);
            // string_member returns a temporary and whisper_trim a view into it, so the copy has
            // to be made within this one expression.
            seg.text = std::string(whisper_trim(string_member(s, "text").value_or("")));
            const Json* tokens = member(s, "tokens");
            seg.tokens = tokens && tokens->is_array() ? tokens : nullptr;
            engine.push_back(std::move(seg));
        }
    }

    // Kept segments, with repeats counted by comparison form over the whole run.
    std::map<std::string, int> counts;
    for (const auto& seg : engine) {
        // The filters run before the count, so dropped annotations and phrases never use up a
        // repeat.
        if (seg.text.empty() || is_annotation(seg.text)) continue;
        std::string form = whisper_comparison_form(seg.text);
        if (holds_invented_phrase(form)) continue;
        // The count goes up even for dropped repeats, so once past the limit a line stays out for
        // the rest of the document, whether or not the repeats are adjacent.
        if (++counts[form] > kRepeatLimit) continue;
        out.segments.push_back({seg.from, seg.text});
    }

    // Words come from the engine segments that match the kept ones, in order.
    std::size_t next = 0;
    // The kept segments are a subsequence of the engine's, so one cursor moving forward finds them
    // all, by start time and text.
    for (const auto& kept : out.segments) {
        while (next < engine.size() &&
               !(engine[next].from == kept.start_ms && engine[next].text == kept.text)) {
            ++next;
        }
        if (next == engine.size()) break;
        auto words = segment_words(engine[next]);
        out.words.insert(out.words.end(), std::make_move_iterator(words.begin()),
                         std::make_move_iterator(words.end()));
        // Steps past the match, so two kept segments with the same start and text each take their
        // own tokens.
        ++next;
    }

    std::string joined;
    for (const auto& s : out.segments) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(s.text);
    }
    // Collapsed only here: line breaks and double spaces inside a segment stay in its own text but
    // become single spaces in the full text.
    out.text = collapse_white_space(joined);
    return out;
}

}  // namespace tulmo::core
