/*
 * Checks, decodes, repairs and encodes UTF-8 by hand, and leaves character properties and case
 * mapping beyond ASCII to ICU. `utf8_sequence_length` is the base of the byte-level half: the
 * validating, decoding, counting and trimming loops step by its result, and 0 from it means
 * ill-formed. Loops that must go on past bad bytes then ask `ill_formed_length` how far to skip.
 * The functions share no state of their own.
 */
#include "base/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace tulmo::base {

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const std::size_t n = s.size();
    if (i >= n) return 0;
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    auto cont = [&](std::size_t k) { return k < n && (b(k) & 0xC0) == 0x80; };
    // C0 and C1 are left out as lead bytes: they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (i + 1 >= n) return 0;
        unsigned char c1 = b(i + 1);
        // A second byte below A0 would be overlong: E0 9F BF would give U+07FF, which fits in two
        // bytes.
        if (c == 0xE0 && (c1 < 0xA0 || c1 > 0xBF)) return 0;
        // Above 9F lie the surrogates: ED A0 80 would give U+D800.
        if (c == 0xED && (c1 < 0x80 || c1 > 0x9F)) return 0;
        if ((c1 & 0xC0) != 0x80) return 0;
        return cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (i + 1 >= n) return 0;
        unsigned char c1 = b(i + 1);
        // Below 90 is overlong again: F0 8F BF BF would give U+FFFF, which fits in three bytes.
        if (c == 0xF0 && (c1 < 0x90 || c1 > 0xBF)) return 0;
        // F4 90 80 80 would be U+110000, just past the last code point.
        if (c == 0xF4 && (c1 < 0x80 || c1 > 0x8F)) return 0;
        if ((c1 & 0xC0) != 0x80) return 0;
        return cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

namespace {

// Length of the maximal ill-formed subpart starting at s[i] (at least 1): the
// longest prefix of a valid sequence's shape that the following bytes allow.
std::size_t ill_formed_length(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const std::size_t n = s.size();
    unsigned char c = b(i);
    std::size_t need = 0;
    // The range for the first continuation byte only; the later ones take 80 to BF. It must match
    // the second-byte limits in `utf8_sequence_length`.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1, or F5 and above starts no valid sequence, so it
        // stands alone.
        return 1;
    }
    std::size_t len = 1;
    for (std::size_t k = 0; k < need; ++k) {
        std::size_t at = i + 1 + k;
        if (at >= n) break;
        unsigned char x = b(at);
        unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        // The byte that does not fit is left for the next step. In E2 82 78 the 82 is accepted and
        // 78 stops the loop, so the length is 2 and the "x" survives.
        if (x < l || x > h) break;
        ++len;
    }
    return len;
}

// Checks nothing: `len` must be the nonzero result of `utf8_sequence_length` for the same `i`. For
// E2 82 AC the parts are 2000, 80 and 2C in hex, together U+20AC.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    switch (len) {
        case 1:
            return b(i);
        case 2:
            return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
        case 3:
            return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        default:
            return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                   (b(i + 3) & 0x3F);
    }
}

}  // namespace

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = utf8_sequence_length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::optional<std::u32string> decode_utf8(std::string_view s) {
    std::u32string out;
    // There are never more scalars than bytes, so the loop does not reallocate.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = utf8_sequence_length(s, i);
        if (len == 0) return std::nullopt;
        out.push_back(decode_at(s, i, len));
        i += len;
    }
    return out;
}

// Expects a real scalar value and does not check for surrogates or values past U+10FFFF. For
// example U+011F takes the two-byte branch: 11F >> 6 is 4, giving C4, and the low six bits 1F give
// 9F.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string sanitize_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = utf8_sequence_length(s, i);
        if (len != 0) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // One bad byte can become these three, so the result may outgrow the space reserved
            // above.
            out.append("\xEF\xBF\xBD");
            i += ill_formed_length(s, i);
        }
    }
    return out;
}

std::size_t utf8_scalar_count(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        std::size_t len = utf8_sequence_length(s, i);
        // Steps exactly as `sanitize_utf8` does, so the count equals the scalars in its result.
        // Both lengths are at least 1 here, so the loop ends.
        i += len != 0 ? len : ill_formed_length(s, i);
    }
    return count;
}

bool is_unicode_alnum(char32_t c) {
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    UChar32 u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    int8_t gc = u_charType(u);
    // Catches numbers that are not Alphabetic, such as "½", whose category is No.
    return gc == U_DECIMAL_DIGIT_NUMBER || gc == U_LETTER_NUMBER || gc == U_OTHER_NUMBER;
}

bool is_unicode_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_unicode_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_unicode_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    // Asks for any numeric type, not just decimal digits, so "½" counts as well as "٣".
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_unicode_upper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

namespace {

std::u32string map_scalar(char32_t c, bool upper) {
    // A scalar above U+FFFF takes two UTF-16 units; the macro does not check the room.
    UChar in[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(in, n, static_cast<UChar32>(c));
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no Turkish or Lithuanian rules.
    const int32_t m =
        upper ? u_strToUpper(out, 8, in, n, "", &status) : u_strToLower(out, 8, in, n, "", &status);
    // If ICU fails or the mapping does not fit, the character comes back unchanged.
    if (U_FAILURE(status) || m > 8) return std::u32string(1, c);
    std::u32string result;
    for (int32_t i = 0; i < m;) {
        UChar32 d;
        // Joins a surrogate pair into one scalar and moves `i` past it.
        U16_NEXT(out, i, m, d);
        result.push_back(static_cast<char32_t>(d));
    }
    return result;
}

}  // namespace

std::u32string lower_scalar(char32_t c) {
    // ASCII cases lie 32 apart: 'A' is 65, 'a' is 97. The shortcut agrees with the root locale,
    // not with the Turkish rules for I.
    if (c < 0x80) return std::u32string(1, (c >= 'A' && c <= 'Z') ? c + 32 : c);
    return map_scalar(c, false);
}

std::u32string upper_scalar(char32_t c) {
    if (c < 0x80) return std::u32string(1, (c >= 'a' && c <= 'z') ? c - 32 : c);
    return map_scalar(c, true);
}

namespace {
// Maps the text as a whole, so rules that look at the neighbours apply: a Σ at the end of a word
// becomes ς, which `lower_scalar` cannot know. ICU turns ill-formed input into U+FFFD on the way
// in.
std::string case_map(std::string_view s, bool turkish, bool upper) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    icu::Locale loc = turkish ? icu::Locale("tr", "TR") : icu::Locale::getRoot();
    if (upper) {
        u.toUpper(loc);
    } else {
        u.toLower(loc);
    }
    std::string out;
    u.toUTF8String(out);
    return out;
}
}  // namespace

std::string to_lower(std::string_view s, bool turkish) { return case_map(s, turkish, false); }
std::string to_upper(std::string_view s, bool turkish) { return case_map(s, turkish, true); }

// The result is a view into `s` and must not outlive its bytes. For a text of white space only,
// the first loop takes everything and the result is empty.
std::string_view trim_unicode_whitespace(std::string_view s) {
    // Scalar by scalar from the front, then from the back.
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len = utf8_sequence_length(s, begin);
        if (len == 0) break;
        auto decoded = decode_utf8(s.substr(begin, len));
        if (!decoded || decoded->size() != 1 || !is_unicode_white_space((*decoded)[0])) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Steps back over continuation bytes to the lead byte. In 61 C2 A0 `start` goes from 2 to
        // 1, C2 A0 decodes to the no-break space, and `end` becomes 1.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        auto decoded = decode_utf8(s.substr(start, end - start));
        // Ill-formed bytes decode to nothing, and they end the trimming here.
        if (!decoded || decoded->size() != 1 || !is_unicode_white_space((*decoded)[0])) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace tulmo::base
