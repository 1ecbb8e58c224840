/*
 * Tests parse_json, mostly by printing the parsed value again in compact form, so that number
 * kinds and key order become visible in the text. Further tests require readable one-line errors
 * for bad input, a fixed limit on nesting, and refusal of repeated keys on request.
 */
#include "base/json.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json_write.h"

namespace tulmo::base {
namespace {

TEST(ParseJson, GoodDocumentsKeepKindsAndSortKeys) {
    struct Case {
        std::string text;
        std::string compact;  // written back by our writer
    };
    // A fraction or exponent makes a number a float, so 5e0 prints as 5.0. Integers one step past
    // the 64-bit limits turn into floats instead of failing.
    const Case cases[] = {
        {" {\"b\": 1, \"a\": [true, null, \"x\"]}\n", R"({"a":[true,null,"x"],"b":1})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},  // the last repeated key wins
        {R"({"a":{"x":1},"a":3})", R"({"a":3})"},
        {"5.0", "5.0"},
        {"5e0", "5.0"},
        {"-0", "-0.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e19"},  // too large: a float
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e18"},
        {R"("\u00e7\ud83d\ude00")", "\"\xc3\xa7\xf0\x9f\x98\x80\""},
        {"[]", "[]"},
        {"{}", "{}"},
    };
    for (const auto& c : cases) {
        auto v = parse_json(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().text();
        EXPECT_EQ(json_to_text(*v), c.compact) << c.text;
    }
    EXPECT_TRUE(parse_json("7")->is_number_unsigned());
    // is_number_integer also holds for unsigned values; the check here rules out a float.
    EXPECT_TRUE(parse_json("-7")->is_number_integer());
    EXPECT_TRUE(parse_json("7.0")->is_number_float());
    EXPECT_TRUE(parse_json("1e2")->is_number_float());
    EXPECT_TRUE(parse_json("-0")->is_number_float());
}

TEST(ParseJson, BadDocumentsAreOneLineErrors) {
    const std::string bad[] = {
        "",
        "tru",
        "{\"a\":1,}",
        "[1 2]",
        "{\"a\":1} x",
        "01",
        "1e400",     // beyond the 64-bit range
        "\"\xff\"",  // invalid UTF-8 inside a text
        "\"a\xc3\"",
        "[\"\xed\xa0\x80\"]",  // an encoded surrogate
        "\"\\ud800\"",         // a lone escaped surrogate
        "\"a\nb\"",            // a raw control character
        "NaN",
        "[1]\n\xfe",
    };
    for (const auto& text : bad) {
        auto v = parse_json(text);
        ASSERT_FALSE(v) << text;
        std::string msg = v.error().text();
        EXPECT_FALSE(msg.empty());
        // Must hold even when the input itself contains a line break.
        EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
        // The library's own exception prefix must not reach the user.
        EXPECT_FALSE(msg.starts_with("[json.exception")) << msg;
    }
    // The three letters are read, and the error is placed at column 4, where the text ends.
    EXPECT_EQ(parse_json("tru").error().text(),
              "parse error at line 1, column 4: syntax error while parsing value - invalid "
              "literal; last read: 'tru'");
}

TEST(ParseJson, NestingIsCappedWithoutRecursion) {
    auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_TRUE(parse_json(nested(kJsonMaxDepth, '[', ']')));
    for (std::size_t depth : {kJsonMaxDepth + 1, std::size_t{100000}}) {
        auto v = parse_json(nested(depth, '[', ']'));
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().text(), "nesting deeper than 128 levels");
    }
    std::string objects;
    // The <= opens kJsonMaxDepth + 1 objects, one level too many.
    for (std::size_t i = 0; i <= kJsonMaxDepth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(kJsonMaxDepth + 1, '}');
    EXPECT_FALSE(parse_json(objects));
    // A deep but unfinished text stops at the cap too, long before its end.
    EXPECT_FALSE(parse_json(std::string(1 << 20, '[')));
}

TEST(ParseJson, RefusingRepeatedKeys) {
    // The two "a" keys belong to different objects, so neither is a repeat.
    EXPECT_TRUE(parse_json(R"({"a":1,"b":{"a":2}})", RepeatedKeys::Refuse));
    auto top = parse_json(R"({"format":1,"format":1})", RepeatedKeys::Refuse);
    ASSERT_FALSE(top);
    EXPECT_EQ(top.error().text(), "duplicate field `format`");
    // The repeat is found inside a nested object and with another key in between.
    auto inner = parse_json(R"([{"x":[]},{"k":1,"j":2,"k":3}])", RepeatedKeys::Refuse);
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error().text(), "duplicate field `k`");
    EXPECT_EQ(json_to_text(*parse_json(R"({"k":1,"k":3})")), R"({"k":3})");
}

}  // namespace
}  // namespace tulmo::base
