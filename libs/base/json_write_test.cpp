/*
 * Checks the exact text of the float formatters and the JSON writer by comparing whole strings, so
 * one changed digit, escape or line break fails a test. The formatters are called with tables of
 * fixed cases, then with random bit patterns that must read back through strtod. The writer is
 * reached both ways: with a Json tree through json_to_text and json_to_pretty_text, and with
 * chained calls on a JsonWriter that appends to a string the test owns.
 */
#include "base/json_write.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tulmo::base {
namespace {

TEST(FormatFloat, SixtyFourBitLayout) {
    struct Case {
        double v;
        const char* text;
    };
    // The rows sit on both sides of each layout switch: 0.00001 is still plain while 0.000001
    // becomes 1e-6, and 1e15 is written out while 1e16 takes an exponent. A widened 0.8f is not
    // the double 0.8, so its shortest digits are 0.800000011920929.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-18.0, "-18.0"},
        {100000.0, "100000.0"},
        {0.7, "0.7"},
        {0.8, "0.8"},
        {1.25, "1.25"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e21, "1e21"},
        {1.234e20, "1.234e20"},
        {1e39, "1e39"},
        {static_cast<double>(0.8f), "0.800000011920929"},
        {static_cast<double>(0.9f), "0.8999999761581421"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f64(c.v), c.text) << c.text;
}

TEST(FormatFloat, ThirtyTwoBitLayout) {
    struct Case {
        float v;
        const char* text;
    };
    // The switch points differ from the 64-bit ones: 1e12f is plain with 13 integer digits and
    // 1e13f is not, and 1e-6f stays plain where format_f64 already writes 1e-6.
    const Case cases[] = {
        {0.8f, "0.8"},      {0.9f, "0.9"},
        {0.0f, "0.0"},      {-0.0f, "-0.0"},
        {-90.0f, "-90.0"},  {85.0f, "85.0"},
        {5.5f, "5.5"},      {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},    {1e16f, "1e16"},
        {1e-5f, "0.00001"}, {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},    {3.4028235e38f, "3.4028235e38"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f32(c.v), c.text) << c.text;

    // Its shortest digits, parsed as a 64-bit float, narrow to a neighbour.
    const float tie = 7.038531e-26f;
    // Holds the premise of this case: read through a double, the short digits give another float.
    // The longer text expected below narrows back to the same value.
    ASSERT_NE(static_cast<float>(std::strtod("7.038531e-26", nullptr)), tie);
    EXPECT_EQ(format_f32(tie), "7.038530691851209e-26");
    EXPECT_EQ(static_cast<float>(std::strtod(format_f32(tie).c_str(), nullptr)), tie);
}

TEST(FormatFloat, PlainFormForMessages) {
    EXPECT_EQ(format_f64_plain(3.0), "3");
    EXPECT_EQ(format_f64_plain(2.5), "2.5");
    EXPECT_EQ(format_f64_plain(2.0001), "2.0001");
    EXPECT_EQ(format_f64_plain(-40.5), "-40.5");
    // 1e21 spreads to 22 digits here, where format_f64 would keep the exponent.
    EXPECT_EQ(format_f64_plain(1e21), "1000000000000000000000");
    EXPECT_EQ(format_f64_plain(1e-7), "0.0000001");
    EXPECT_EQ(format_f64_plain(0.0), "0");
    EXPECT_EQ(format_f64_plain(std::nan("")), "NaN");
    EXPECT_EQ(format_f64_plain(-INFINITY), "-inf");
}

TEST(FormatFloat, ShortestTextReadsBack) {
    // The fixed seed draws the same patterns on every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Raw bits instead of a range of values, so both signs and exponents of every size turn
        // up.
        std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // About one pattern in 2048 has the exponent of a NaN or an infinity, which has no digits
        // to read back.
        if (!std::isfinite(d)) continue;
        EXPECT_EQ(std::strtod(format_f64(d).c_str(), nullptr), d) << format_f64(d);
        // The low half of the same draw serves as the 32-bit float.
        auto b32 = static_cast<std::uint32_t>(bits);
        float f;
        std::memcpy(&f, &b32, sizeof f);
        if (!std::isfinite(f)) continue;
        // Our reader parses a 64-bit float and narrows it.
        EXPECT_EQ(static_cast<float>(std::strtod(format_f32(f).c_str(), nullptr)), f)
            << format_f32(f);
    }
}

TEST(JsonWriter, ValuesNumbersAndEscapes) {
    Json v = Json::object();
    v["f64"] = static_cast<double>(0.8f);
    v["nan"] = std::numeric_limits<double>::quiet_NaN();
    v["inf"] = -std::numeric_limits<double>::infinity();
    // The largest unsigned 64-bit value; a trip through a double would round it up to 2^64.
    v["u"] = std::uint64_t{18446744073709551615u};
    v["i"] = std::int64_t{-5};
    v["text"] = std::string("q\"b\\s\b\t\n\f\r\x01\x1f\x7f ç ü 😀");
    // Two literals, because a hex escape takes in every hex digit after it and the b would join
    // \xff. 0xff starts no UTF-8 character and the final 0xc3 lacks its second byte, so each
    // becomes one U+FFFD (ef bf bd).
    v["bad"] = std::string(
        "a\xff"
        "b\xc3");
    EXPECT_EQ(json_to_text(v),
              "{\"bad\":\"a\xef\xbf\xbd"
              "b\xef\xbf\xbd\",\"f64\":0.800000011920929,\"i\":-5,"
              "\"inf\":null,\"nan\":null,"
              "\"text\":\"q\\\"b\\\\s\\b\\t\\n\\f\\r\\u0001\\u001f\x7f ç ü 😀\","
              "\"u\":18446744073709551615}");

    std::string out;
    JsonWriter w(out);
    w.begin_array().f32(0.8f).f32(std::nanf("")).f64(1e21).f64(1e-7).f64(100000.0).end_array();
    EXPECT_EQ(out, "[0.8,null,1e21,1e-7,100000.0]");
}

TEST(JsonWriter, PrettyLayout) {
    std::string out;
    JsonWriter w(out, JsonWriter::Layout::Pretty);
    w.begin_object();
    w.key("format").u64(1);
    w.key("app_version").string("0.0.108");
    w.key("sounds").begin_array();
    w.begin_object().key("id").i64(42).key("file").string("sounds/42.mp3").end_object();
    w.end_array();
    // An empty container closes on its own line, and the comma before the next member must still
    // come.
    w.key("empty").begin_array().end_array();
    w.key("none").begin_object().end_object();
    w.end_object();
    EXPECT_EQ(out,
              "{\n"
              "  \"format\": 1,\n"
              "  \"app_version\": \"0.0.108\",\n"
              "  \"sounds\": [\n"
              "    {\n"
              "      \"id\": 42,\n"
              "      \"file\": \"sounds/42.mp3\"\n"
              "    }\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"none\": {}\n"
              "}");
    // The source text has b first; the tree gives a first.
    EXPECT_EQ(json_to_pretty_text(*parse_json(R"({"b":[1],"a":1})")),
              "{\n  \"a\": 1,\n  \"b\": [\n    1\n  ]\n}");
    EXPECT_EQ(json_to_pretty_text(Json(5)), "5");
}

}  // namespace
}  // namespace tulmo::base
