/*
 * Turns raw recognised text into a finished sentence and picks the translatable part out of a
 * clipboard text. The functions walk UTF-8 one scalar at a time through one decoder, so a cut
 * falls between characters and malformed bytes cannot stall a loop. For dictation, words are split
 * at white space, a fused Turkish question particle is set apart, and the sentence then gets its
 * capital and end mark; the same question test serves the split and the choice of "?". For the
 * clipboard, words that look like addresses are dropped before the rest is weighed as prose or
 * code. Nothing is kept between calls, and returned views point into the text of the caller.
 */
#include "translator/text_rules.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"

namespace tulmo::core {

namespace {

using base::is_unicode_digit;
using base::is_unicode_letter;
using base::is_unicode_white_space;

// The scalar at s[i] and its length in bytes; an ill-formed byte is U+FFFD
// of one byte, so that every byte is walked once.
std::pair<char32_t, std::size_t> scalar_at(std::string_view s, std::size_t i) {
    const std::size_t n = base::utf8_sequence_length(s, i);
    if (n == 0) return {U'\uFFFD', 1};
    const auto b = [&](std::size_t k) {
        // The step through unsigned char matters: where char is signed, a byte such as 0xC5 would
        // be sign-extended and spoil the shifts.
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
    };
    // The masks strip the length and continuation bits and leave the payload. For "ş", bytes C5
    // 9F, this gives (0x05 << 6) | 0x1F = 0x15F.
    switch (n) {
        case 1:
            return {b(0), 1};
        case 2:
            return {((b(0) & 0x1F) << 6) | (b(1) & 0x3F), 2};
        case 3:
            return {((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
        default:
            return {((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                        (b(3) & 0x3F),
                    4};
    }
}

std::string utf8_of(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) base::append_utf8(out, c);
    return out;
}

std::u32string lower_text(std::u32string_view s) {
    std::u32string out;
    for (char32_t c : s) out += base::lower_scalar(c);
    return out;
}

bool is_turkic(std::string_view lang) { return lang == "tr" || lang == "az"; }

// Closing quotes and brackets count as ends too, so a text such as "(tamam)" gets no full stop
// after the bracket.
constexpr std::array<char32_t, 14> kEndMarks{U'!',      U'"',      U')',      U'.',      U':',
                                             U';',      U'?',      U'\u00BB', U'\u061F', U'\u201D',
                                             U'\u2026', U'\u3002', U'\uFF01', U'\uFF1F'};

// After "m" and its vowel, with u, ü and ı written as i.
constexpr std::array<std::u32string_view, 18> kParticleEndings{
    U"",     U"yim",   U"sin",  U"yiz",    U"dir",    U"ler",    U"ydi",    U"ydim",    U"ydin",
    U"ydik", U"siniz", U"ymiş", U"ydiniz", U"ydiler", U"ymişim", U"ymişiz", U"ymişsin", U"ymişler"};

constexpr std::array<std::string_view, 13> kVerbSuffixes{
    "yor", "acak", "ecek", "mış", "miş", "muş", "müş", "ır", "ir", "ur", "ür", "ar", "er"};

constexpr std::u32string_view kCodeSymbols = U"#$;<=>_{|}";

// One pass from left to right; inserted text is not searched again. `from` must not be empty, or
// the position would never move on.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(s, pos, hit - pos);
        out.append(to);
    }
    out.append(s, pos);
    s = std::move(out);
}

// Where a fused question particle begins in `w`, when one does.
std::optional<std::size_t> particle_split(std::string_view w) {
    const std::string lw = base::to_lower(w);
    // A word whose lower case changes length cannot be cut at the same byte.
    if (lw.size() != w.size()) return std::nullopt;
    // Tried in table order, and the first suffix whose split passes all the checks wins.
    // "geliyormusun" matches "yorm" at byte 4, so the split is at 4 + 3 = 7: "geliyor" and
    // "musun".
    for (std::string_view suffix : kVerbSuffixes) {
        const std::string needle = std::string(suffix) + "m";
        const std::size_t hit = lw.find(needle);
        if (hit == std::string::npos) continue;
        const std::size_t split = hit + suffix.size();
        // At least four characters must stand before the particle, so "varmı" with its
        // three-letter "var" is left whole. Scalars are counted, not bytes, because "ı" or "ş"
        // takes two bytes.
        if (base::utf8_scalar_count(std::string_view(lw).substr(0, split)) < 4) continue;
        const std::u32string tail = text_scalars(std::string_view(lw).substr(split));
        std::size_t letters = 0;
        while (letters < tail.size() && is_unicode_letter(tail[letters])) ++letters;
        if (letters == 0) continue;
        // Punctuation may follow the particle, as in "geliyormusun?", but a later letter or digit
        // means that the word goes on and is not a fused question.
        const bool rest_plain =
            std::none_of(tail.begin() + static_cast<std::ptrdiff_t>(letters), tail.end(),
                         [](char32_t c) { return is_unicode_letter(c) || is_unicode_digit(c); });
        if (!rest_plain) continue;
        // The suffix and an "m" are not proof enough: "kararmak" would split into "karar" and
        // "mak", but "mak" is no question particle, so the word stays whole.
        if (!is_turkish_question(utf8_of(std::u32string_view(tail).substr(0, letters)))) continue;
        return split;
    }
    return std::nullopt;
}

bool ends_with_any(std::string_view t, std::initializer_list<std::string_view> tails) {
    return std::any_of(tails.begin(), tails.end(),
                       [&](std::string_view e) { return t.ends_with(e); });
}

// Whether a word looks like a link, an address, a path or a domain.
bool looks_like_address(std::string_view word) {
    std::string t = base::to_lower(word);
    constexpr std::string_view kStrip = "\"',.<>[]()";
    const std::size_t first = t.find_first_not_of(kStrip);
    if (first == std::string::npos) return false;
    // Outer quotes, brackets and stops go first, because a full stop at the end of a sentence
    // would hide ".com" from the tail test below.
    t = t.substr(first, t.find_last_not_of(kStrip) - first + 1);
    const auto has = [&](std::string_view x) { return t.find(x) != std::string::npos; };
    if (has("://")) return true;
    if (t.starts_with("www.") || t.starts_with(std::string(kDiscordInviteDomain) + "/"))
        return true;
    if (has("@") && has(".")) return true;
    // A slash alone is not enough, so a pair of words joined by "/" is kept; it takes a dot as
    // well.
    if (has(".") && has("/")) return true;
    if (t.size() >= 3 && t[1] == ':' && (t[2] == '/' || t[2] == '\\')) return true;
    if (t.size() >= 2 && t[0] == '/') return true;
    return ends_with_any(t, {".com", ".net", ".org", ".gg", ".tr", ".io"});
}

}  // namespace

std::u32string text_scalars(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, n] = scalar_at(text, i);
        out.push_back(c);
        i += n;
    }
    return out;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    // npos means that no word is open, so a run of white space, or white space at either end,
    // gives no empty words.
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, n] = scalar_at(text, i);
        if (is_unicode_white_space(c)) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += n;
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

std::string_view trim_text_white_space(std::string_view text) {
    // The start values are crossed on purpose: a text of white space alone never moves them, begin
    // stays at or above end, and the result is empty. One forward pass is enough, with no backward
    // decoding of UTF-8.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, n] = scalar_at(text, i);
        if (!is_unicode_white_space(c)) {
            begin = std::min(begin, i);
            end = i + n;
        }
        i += n;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

std::string finish_sentence(std::string_view text, std::string_view lang) {
    std::u32string s = text_scalars(trim_text_white_space(text));
    if (s.empty()) return {};
    // Turkic "i" has a dotted capital, which the general rule would not give: "iyi misin" becomes
    // "İyi misin?" for "tr" but "Iyi misin." for "en".
    if (is_turkic(lang) && s.front() == U'i') {
        s.front() = U'\u0130';
    } else {
        s.replace(0, 1, base::upper_scalar(s.front()));
    }
    std::string out = utf8_of(s);
    if (std::find(kEndMarks.begin(), kEndMarks.end(), s.back()) != kEndMarks.end()) return out;
    // Anything but a two-letter code, "auto" for instance, gets a plain full stop before the
    // language rules are looked at.
    if (lang.size() != 2) return out + ".";
    if (lang == "th") return out;
    if (lang == "ja" || lang == "zh") return out + "\u3002";
    if (is_turkic(lang)) return out + (is_turkish_question(out) ? "?" : ".");
    return out + ".";
}

bool is_turkish_question(std::string_view text) {
    const auto words = split_white_space(text);
    if (words.empty()) return false;
    std::u32string w = text_scalars(words.back());
    const auto first = std::find_if(w.begin(), w.end(), is_unicode_letter);
    // base() of the reverse iterator is one past the last letter, so [first, last) drops outer
    // punctuation. Without any letter, first is the end and last the beginning, and the check
    // below returns before `*first` is read.
    const auto last = std::find_if(w.rbegin(), w.rend(), is_unicode_letter).base();
    if (first >= last) return false;
    w = lower_text(std::u32string_view(&*first, static_cast<std::size_t>(last - first)));
    if (w.size() < 2 || w[0] != U'm') return false;
    if (w[1] != U'ı' && w[1] != U'i' && w[1] != U'u' && w[1] != U'ü') return false;
    std::u32string rest = w.substr(2);
    // Vowel harmony gives four forms of an ending; folding them to "i" lets one table entry match
    // them all. "musunuz" leaves "sunuz", which becomes "siniz".
    for (char32_t& c : rest)
        if (c == U'u' || c == U'ü' || c == U'ı') c = U'i';
    return std::find(kParticleEndings.begin(), kParticleEndings.end(), rest) !=
           kParticleEndings.end();
}

std::string fix_turkish_dictation(std::string_view text, std::string_view lang) {
    std::string out;
    for (std::string_view w : split_white_space(text)) {
        // Words are joined by one space, so line breaks and runs of spaces collapse. The mark
        // clean-up below relies on this, since it removes a single space before a mark.
        if (!out.empty()) out += ' ';
        const std::optional<std::size_t> split = is_turkic(lang) ? particle_split(w) : std::nullopt;
        if (split) {
            out.append(w.substr(0, *split)).append(" ").append(w.substr(*split));
        } else {
            out.append(w);
        }
    }
    for (std::string_view mark : {",", ".", "?", "!", ";", ":"}) {
        replace_all(out, std::string(" ") + std::string(mark), mark);
    }
    return out;
}

TurkishAsciiFold::iterator& TurkishAsciiFold::iterator::operator++() {
    if (++m_index >= m_pending.size()) advance();
    return *this;
}

void TurkishAsciiFold::iterator::advance() {
    m_pending.clear();
    m_index = 0;
    // Loops because a scalar may yield nothing: spaces and punctuation are dropped, so "Çok iyi!"
    // comes out as "cokiyi". It may also lower to several scalars, which wait in m_pending. m_done
    // is set when the text runs out with nothing pending.
    while (m_pending.empty()) {
        if (m_rest.empty()) {
            m_done = true;
            return;
        }
        auto [c, n] = scalar_at(m_rest, 0);
        m_rest.remove_prefix(n);
        for (char32_t l : base::lower_scalar(c)) {
            switch (l) {
                case U'ç':
                    l = U'c';
                    break;
                case U'ö':
                    l = U'o';
                    break;
                case U'ü':
                    l = U'u';
                    break;
                case U'ğ':
                    l = U'g';
                    break;
                case U'ı':
                    l = U'i';
                    break;
                case U'ş':
                    l = U's';
                    break;
                default:
                    break;
            }
            if (is_unicode_letter(l) || is_unicode_digit(l)) m_pending.push_back(l);
        }
    }
}

// Consumes `rest` up to the end of the returned word, and past any addresses skipped on the way,
// so repeated calls walk the text. At the end `rest` is empty and the result is std::nullopt.
std::optional<std::string_view> next_translatable_word(std::string_view& rest) {
    for (;;) {
        std::size_t i = 0;
        while (i < rest.size()) {
            auto [c, n] = scalar_at(rest, i);
            if (!is_unicode_white_space(c)) break;
            i += n;
        }
        if (i == rest.size()) {
            rest = {};
            return std::nullopt;
        }
        std::size_t end = i;
        while (end < rest.size()) {
            auto [c, n] = scalar_at(rest, end);
            if (is_unicode_white_space(c)) break;
            end += n;
        }
        const std::string_view w = rest.substr(i, end - i);
        rest.remove_prefix(end);
        if (!looks_like_address(w)) return w;
    }
}

std::optional<std::string> clipboard_translatable_text(std::string_view text) {
    std::string joined;
    bool has_word = false;
    std::string_view rest = text;
    while (auto w = next_translatable_word(rest)) {
        if (!joined.empty()) joined += ' ';
        joined.append(*w);
        const std::u32string s = text_scalars(*w);
        // One word needs two letters of its own; single letters spread over several words, as in
        // "a b c", do not add up.
        if (std::count_if(s.begin(), s.end(), is_unicode_letter) >= 2) has_word = true;
    }
    if (!has_word) return std::nullopt;
    std::size_t letters = 0, visible = 0, symbols = 0;
    for (char32_t c : text_scalars(joined)) {
        if (is_unicode_letter(c)) ++letters;
        if (!is_unicode_white_space(c)) ++visible;
        if (kCodeSymbols.find(c) != std::u32string_view::npos) ++symbols;
    }
    visible = std::max<std::size_t>(visible, 1);
    // At least half of the visible characters must be letters and at most one in eight a code
    // symbol. "fiyat 20$" just passes with 5 letters and 1 symbol in 8 characters; "if (a==b)
    // {x;}" fails with 5 letters in 12. Integer products avoid rounding at the limits.
    if (2 * letters < visible || 8 * symbols > visible) return std::nullopt;
    return joined;
}

}  // namespace tulmo::core
