#pragma once

// UTF-8 and Unicode helpers. Texts are UTF-8 everywhere in the system.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tulmo::base {

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates, at most
// U+10FFFF).
bool valid_utf8(std::string_view s);

// The scalars of `s`, or nothing when it is not well-formed UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view s);

// Appends the UTF-8 form of one scalar value.
void append_utf8(std::string& out, char32_t c);

// `s` with every maximal ill-formed subsequence replaced by U+FFFD (the
// "substitution of maximal subparts" practice).
std::string sanitize_utf8(std::string_view s);

// Length in bytes of the well-formed sequence starting at s[i], or 0 when the
// bytes there are not a well-formed sequence.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

// Number of scalar values of well-formed UTF-8 text (each ill-formed subpart
// counts as one).
std::size_t utf8_scalar_count(std::string_view s);

// A letter or digit in the Unicode sense: the Alphabetic property, or the
// general categories Nd, Nl, No.
bool is_unicode_alnum(char32_t c);

// Single-character properties. A letter is an ASCII letter or has the
// Alphabetic property; a digit is an ASCII digit or has a numeric type; upper
// case is an ASCII capital or the Uppercase property.
bool is_unicode_white_space(char32_t c);
bool is_unicode_letter(char32_t c);
bool is_unicode_digit(char32_t c);
bool is_unicode_upper(char32_t c);

// The full case mapping of one character without a locale (one character
// may map to up to three: "ß" -> "SS", "İ" -> "i" U+0307).
std::u32string lower_scalar(char32_t c);
std::u32string upper_scalar(char32_t c);
// The text without White_Space characters at either end (ill-formed UTF-8
// is never trimmed).
std::string_view trim_unicode_whitespace(std::string_view s);

// Unicode case mapping of the whole text; `turkish` uses the Turkish rules
// (I -> ı, İ -> i).
std::string to_lower(std::string_view s, bool turkish = false);
std::string to_upper(std::string_view s, bool turkish = false);

}  // namespace tulmo::base
