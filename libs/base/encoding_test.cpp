/*
 * Pins the exact texts the encoders give, what the decoders accept and refuse, and the ASCII-only
 * case rule.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

namespace tulmo::base {
namespace {

TEST(Encoding, HexRoundTrip) {
    // The length is passed because the first byte is zero and would end a C string at once.
    EXPECT_EQ(hex_encode(std::string_view("\x00\xAB\xFF", 3)), "00abff");
    EXPECT_EQ(hex_encode(std::string_view()), "");
    EXPECT_EQ(hex_decode("00AbfF"), std::string("\x00\xAB\xFF", 3));
    EXPECT_EQ(hex_decode(""), std::string());
    EXPECT_EQ(hex_decode("abc"), std::nullopt);
    EXPECT_EQ(hex_decode("0g"), std::nullopt);
    // A sign is refused although many number parsers would take it.
    EXPECT_EQ(hex_decode("+1"), std::nullopt);
}

TEST(Encoding, Base64Table) {
    struct Case {
        const char* text;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QUJD=", "ABC"},
        {"QU=JD", "ABC"},
        {"=QUJD", "ABC"},
        {"QUI", "AB"},
        {"QUI=", "AB"},
        {"QQ", "A"},
        {"QQ==", "A"},
        {"Q", std::nullopt},
        {"QUJDQ", std::nullopt},
        {"QU\nJD", std::nullopt},
        {"QU JD", std::nullopt},
        {"QU-D", std::nullopt},
        {"====", ""},
        {"", ""},
        // Low bits of the short final group are ignored, not refused.
        {"QR", "A"},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_decode(c.text), c.want) << c.text;
}

TEST(Encoding, Base64EncodesWithPaddingAndRoundTrips) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("A"), "QQ==");
    EXPECT_EQ(base64_encode("AB"), "QUI=");
    EXPECT_EQ(base64_encode("ABC"), "QUJD");
    // These three bytes split into 62, 63, 62, 63, the two digits that are not alphanumeric, and
    // all have the top bit set.
    EXPECT_EQ(base64_encode("\xfb\xff\xbf"), "+/+/");
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // The lengths leave 0, 1 and 2 bytes after the groups of three, and 256 covers every byte
    // value.
    for (std::size_t n : {0u, 1u, 2u, 3u, 100u, 256u}) {
        EXPECT_EQ(base64_decode(base64_encode(all.substr(0, n))), all.substr(0, n)) << n;
    }
}

TEST(Encoding, EqualIgnoringAsciiCase) {
    EXPECT_TRUE(equal_ignoring_ascii_case("ABCdef01", "abcDEF01"));
    EXPECT_FALSE(equal_ignoring_ascii_case("abc", "abcd"));
    // The second bytes differ by 0x20, as ASCII cases do, but must not count as equal.
    EXPECT_FALSE(equal_ignoring_ascii_case("\xc4\xb0", "\xc4\x90"));
}

}  // namespace
}  // namespace tulmo::base
