/*
 * Checks the UTF-8 repair against a table of good and broken byte strings, then case mapping with
 * and without Turkish rules, and the character classes on samples from several scripts. The
 * expected values also fix the choices made at the edges, such as how many replacements a broken
 * sequence yields.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace tulmo::base {
namespace {

TEST(Unicode, IllFormedSubpartsBecomeOneReplacementEach) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc", "abc"},
        {"Güneş", "Güneş"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xE2\x82", r},  // truncated three-byte sequence: one subpart
        {"\xE2\x82"
         "x",
         r + "x"},
        {"\xED\xA0\x80", r + r + r},               // a surrogate: no valid prefix
        {"\xC0\xAF", r + r},                       // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // emoji
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_utf8(c.in), c.out) << c.in;
        // A text is valid exactly when the repair had nothing to change.
        EXPECT_EQ(valid_utf8(c.in), c.in == c.out) << c.in;
    }
    // "a", "ğ", one for the bad byte, and the emoji: four.
    EXPECT_EQ(utf8_scalar_count("ağ\xFF😀"), 4u);
    EXPECT_FALSE(decode_utf8("a\xFF"));
    EXPECT_EQ(decode_utf8("ağ")->size(), 2u);
}

TEST(Unicode, CaseMappingKnowsTurkish) {
    EXPECT_EQ(to_lower("IİSTANBUL", true), "ıistanbul");
    EXPECT_EQ(to_upper("istanbul ı", true), "İSTANBUL I");
    EXPECT_EQ(to_lower("ISTANBUL"), "istanbul");
}

TEST(Unicode, LettersAndDigitsInTheUnicodeSense) {
    // The last three are numbers of the categories Nd, Nl and No, in that order.
    for (char32_t c : {U'a', U'Z', U'7', U'ç', U'ı', U'İ', U'٣', U'Ⅻ', U'½'}) {
        EXPECT_TRUE(is_unicode_alnum(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U' ', U'.', U'_', U'-', U'\'', U'€', U'\n'}) {
        EXPECT_FALSE(is_unicode_alnum(c)) << static_cast<unsigned>(c);
    }
}

TEST(Unicode, SingleCharacterPropertiesAndFullMappings) {
    EXPECT_TRUE(is_unicode_white_space(U'\u00A0'));
    EXPECT_TRUE(is_unicode_white_space(U'\u3000'));
    // The zero width space lacks the White_Space property in spite of its name.
    EXPECT_FALSE(is_unicode_white_space(U'\u200B'));
    EXPECT_TRUE(is_unicode_letter(U'ğ'));
    EXPECT_FALSE(is_unicode_letter(U'\u0307'));  // a combining mark, not alphabetic
    EXPECT_FALSE(is_unicode_letter(U'2'));
    EXPECT_TRUE(is_unicode_digit(U'٣'));
    EXPECT_TRUE(is_unicode_digit(U'½'));
    EXPECT_FALSE(is_unicode_digit(U'a'));
    EXPECT_TRUE(is_unicode_upper(U'Ç'));
    EXPECT_FALSE(is_unicode_upper(U'ç'));
    EXPECT_EQ(upper_scalar(U'ß'), U"SS");
    EXPECT_EQ(upper_scalar(U'i'), U"I");  // no locale: no dotted capital
    EXPECT_EQ(lower_scalar(U'İ'), U"i\u0307");
    EXPECT_EQ(lower_scalar(U'I'), U"i");
    // It has no case, but lies above U+FFFF and so passes through `map_scalar` as a surrogate
    // pair.
    EXPECT_EQ(upper_scalar(U'😀'), U"😀");
}

}  // namespace
}  // namespace tulmo::base
