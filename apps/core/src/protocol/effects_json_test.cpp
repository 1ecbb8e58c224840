/*
 * Pins down both JSON forms of the effects record in each direction. Table cases feed parsed
 * documents to the request reader and compare either the record or the exact error text; the
 * stored form goes through the stricter decode_effects, which gives only a record or none. Writing
 * is checked against literal texts, then by a round trip over generated records. Exact strings
 * matter here, because member order, digits and error wording are all part of what is tested.
 */
#include "protocol/effects_json.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_write.h"

#include "protocol/testing/protocol_testing.h"

namespace tulmo::core {
namespace {

using testing::doc;
using testing::outcome;

// Expected records start from a default Effects and change only what a case is about. This relies
// on the defaults matching the neutral record: the first case reads speed 1 and leaves speed
// untouched here, so the two are equal only because the default speed is 1.
Effects with(void (*set)(Effects&)) {
    Effects e;
    set(e);
    return e;
}

TEST(EffectsJson, ReadsDocumentsOrNamesTheFirstProblem) {
    // `want` is compared only when `error` is null, so refused cases leave it as {}.
    struct Case {
        const char* text;
        const char* error;  // nullptr: reads as `want`
        Effects want;
    };
    // Missing required members are reported in record order, so {} names semitones. An integer
    // member refuses any number written as floating point, even a whole one: 2.5e2 is reported as
    // 250.0. Unknown keys are skipped with whatever they contain, and keys match by case, so
    // "Speed" is unknown and `speed` counts as missing. An array needs at least the three required
    // members and at most fifteen; its positions are fixed, so in the seven-element case the last
    // 0 lands on `reverse` and is refused as a non-boolean.
    const Case cases[] = {
        {R"({"semitones": 2, "speed": 1, "reverb": 0})", nullptr,
         with([](Effects& e) { e.semitones = 2; })},
        {R"({"speed": 1, "reverb": 0})", "missing field `semitones`", {}},
        {"{}", "missing field `semitones`", {}},
        {R"({"semitones": 0, "reverb": 0})", "missing field `speed`", {}},
        {R"({"semitones": 0, "speed": 1})", "missing field `reverb`", {}},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "fade_in_ms": 250.0})",
         "invalid type: floating point `250.0`, expected u32",
         {}},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "fade_in_ms": 250})", nullptr,
         with([](Effects& e) { e.fade_in_ms = 250; })},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "fade_out_ms": 2.5e2})",
         "invalid type: floating point `250.0`, expected u32",
         {}},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "fade_in_ms": -1})",
         "invalid value: integer `-1`, expected u32",
         {}},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "fade_in_ms": 4294967296})",
         "invalid value: integer `4294967296`, expected u32",
         {}},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "fade_in_ms": 4294967295})", nullptr,
         with([](Effects& e) { e.fade_in_ms = 4294967295u; })},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "reverse": 1})",
         "invalid type: integer `1`, expected a boolean",
         {}},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "reverse": "true"})",
         "invalid type: string \"true\", expected a boolean",
         {}},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "bass": null})",
         "invalid type: null, expected f32",
         {}},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "bass": "3"})",
         "invalid type: string \"3\", expected f32",
         {}},
        {R"({"semitones": null, "speed": 1, "reverb": 0})", "invalid type: null, expected f32", {}},
        // Members fail in key order: "bass" before "reverse" before "semitones".
        {R"({"semitones": "x", "speed": 1, "reverb": 0, "bass": true, "reverse": 2})",
         "invalid type: boolean `true`, expected f32",
         {}},
        {R"({"semitones": 0, "speed": 1, "reverb": 0, "echo": {"deep": [1, 2]}})", nullptr, {}},
        {R"({"semitones": 0, "Speed": 1, "reverb": 0})", "missing field `speed`", {}},
        // Readers do not clamp.
        {R"({"semitones": 40, "speed": 1, "reverb": 0, "gain": -100})", nullptr,
         with([](Effects& e) {
             e.semitones = 40;
             e.gain = -100;
         })},
        // A request keeps the last of a repeated key.
        {R"({"semitones": 1, "speed": 1, "reverb": 0, "semitones": 3})", nullptr,
         with([](Effects& e) { e.semitones = 3; })},
        {"[0, 1, 0]", nullptr, {}},
        {"[0, 1]", "invalid length 2, expected struct Effects with 15 elements", {}},
        {"[]", "invalid length 0, expected struct Effects with 15 elements", {}},
        {"[0, 1, 0, 6]", nullptr, with([](Effects& e) { e.bass = 6; })},
        {"[1, 2, 0.5, 1, 2, 3, true, 0.25, 10, 20, 0.1, 0.2, 0.3, 0.4, 0.5]", nullptr,
         Effects{.semitones = 1,
                 .speed = 2,
                 .reverb = 0.5f,
                 .bass = 1,
                 .treble = 2,
                 .gain = 3,
                 .radio = 0.25f,
                 .fade_in_ms = 10,
                 .fade_out_ms = 20,
                 .tremolo = 0.1f,
                 .chorus = 0.2f,
                 .drive = 0.3f,
                 .swirl = 0.4f,
                 .muffle = 0.5f,
                 .reverse = true}},
        {"[0, 1, 0, 0, 0, 0, false, 0, 0, 0, 0, 0, 0, 0, 0, 0]",
         "invalid length 16, expected fewer elements in array",
         {}},
        {"[0, 1, 0, 0, 0, 0, 0]", "invalid type: integer `0`, expected a boolean", {}},
        {"null", "invalid type: null, expected struct Effects", {}},
        {"\"x\"", "invalid type: string \"x\", expected struct Effects", {}},
        {"12", "invalid type: integer `12`, expected struct Effects", {}},
    };
    // A mismatch is recorded and the loop goes on, but a document that should read and does not
    // ends the test, because the record is dereferenced right after.
    for (const auto& c : cases) {
        auto r = effects_from_value(doc(c.text));
        if (c.error) {
            EXPECT_EQ(outcome(r), c.error) << c.text;
        } else {
            ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().text();
            EXPECT_EQ(*r, c.want) << c.text;
        }
    }
}

TEST(EffectsJson, FloatMembersRoundToTheNearest32BitFloat) {
    // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218, and the tie goes to
    // the even one, 16777216. 1e39 lies beyond the largest 32-bit float (about 3.4e38), so it
    // becomes infinity instead of an error, with the sign kept for -1e39.
    auto r = effects_from_value(
        doc(R"({"semitones": 0.3, "speed": 16777217, "reverb": 1e39, "bass": -1e39})"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->semitones, 0.3f);
    EXPECT_EQ(r->speed, 16777216.0f);
    EXPECT_EQ(r->reverb, std::numeric_limits<float>::infinity());
    EXPECT_EQ(r->bass, -std::numeric_limits<float>::infinity());
}

TEST(EffectsJson, StoredTextThatDoesNotReadGivesNoneSilently) {
    // A repeated key is refused even when both values agree, and even when the key is not a
    // member, as with "echo". A second document after the first counts as trailing text, and a
    // JSON string that contains "{}" is not unwrapped.
    const char* unreadable[] = {
        "",
        "not json",
        R"({"semitones":0,"speed":1,"reverb":0}x)",
        R"({"semitones":0,"speed":1,"reverb":0} {})",
        R"({"semitones":1,"speed":1,"reverb":0,"semitones":1})",  // repeated key
        R"({"semitones":1,"speed":1,"reverb":0,"echo":1,"echo":2})",
        R"({"semitones":"1","speed":1,"reverb":0})",  // wrong kind
        R"({"semitones":0,"speed":1,"reverb":0,"fade_in_ms":1.5})",
        R"({"speed":1,"reverb":0})",
        "[0,1]",
        "null",
        "\"{}\"",
        "{\"semitones\":0,\"speed\":1,\"reverb\":0,\"x\":\"\xff\"}",  // not UTF-8
    };
    ::testing::internal::CaptureStderr();
    // Standard error is captured across the whole loop, so one line logged for any of these texts
    // fails the check below.
    for (const char* text : unreadable) EXPECT_FALSE(decode_effects(text).has_value()) << text;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Whitespace on either side of the document is not trailing text.
    auto spaced = decode_effects(" \t\r\n{\"semitones\":2,\"speed\":1,\"reverb\":0}\n  ");
    ASSERT_TRUE(spaced.has_value());
    EXPECT_EQ(spaced->semitones, 2.0f);
}

TEST(EffectsJson, StoredTextKeepsRecordOrderAnd32BitDigits) {
    // Designated initializers must follow the declaration order, where `reverse` comes last; the
    // text follows the record order instead and puts it between gain and radio. Whole floats keep
    // a ".0", while the `_ms` members have none.
    Effects e{.semitones = -3,
              .speed = 1.15f,
              .reverb = 0.3f,
              .bass = 0,
              .treble = 12,
              .gain = -24,
              .radio = 0.1f,
              .fade_in_ms = 250,
              .fade_out_ms = 10000,
              .tremolo = 0.5f,
              .chorus = 0,
              .drive = 1,
              .swirl = 0.25f,
              .muffle = 0.7f,
              .reverse = true};
    EXPECT_EQ(effects_text(e),
              R"({"semitones":-3.0,"speed":1.15,"reverb":0.3,"bass":0.0,"treble":12.0,)"
              R"("gain":-24.0,"reverse":true,"radio":0.1,"fade_in_ms":250,"fade_out_ms":10000,)"
              R"("tremolo":0.5,"chorus":0.0,"drive":1.0,"swirl":0.25,"muffle":0.7})");
    // JSON has no NaN, so the member stays in the text as null. Such a text does not read back,
    // since null is refused for a float member.
    Effects bad;
    bad.speed = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(effects_text(bad).find(R"("speed":null)"), std::string::npos);
}

TEST(EffectsJson, StoredTextRoundTripsBitForBit) {
    // The fixed seed gives the same records on each run, so a failure can be repeated.
    std::mt19937 rng(0x5eed);
    std::uniform_real_distribution<float> amount(-30.0f, 30.0f);
    // Without arguments the range is 0 to 4294967295, so values above the signed 32-bit range
    // occur too.
    std::uniform_int_distribution<std::uint32_t> ms;
    // Compares bit patterns because == treats -0.0f and 0.0f as equal and would hide a lost sign.
    auto same = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    for (int i = 0; i < 2000; ++i) {
        Effects e;
        // The exponent runs from -4 to 4 with i % 9, so the digits are tried at many magnitudes: i
        // = 13 gives 13 % 9 - 4 = 0 and leaves the amount as drawn, while i = 8 multiplies it by
        // 10000.
        for (float* f : {&e.semitones, &e.speed, &e.reverb, &e.bass, &e.treble, &e.gain, &e.radio,
                         &e.tremolo, &e.chorus, &e.drive, &e.swirl, &e.muffle})
            *f = amount(rng) * std::pow(10.0f, static_cast<float>(i % 9) - 4.0f);
        e.fade_in_ms = ms(rng);
        e.fade_out_ms = ms(rng);
        e.reverse = (i & 1) != 0;
        // These overwrite the drawn values with ones the generator would hardly produce: the
        // smallest positive subnormal float and negative zero.
        if (i % 7 == 0) e.radio = std::numeric_limits<float>::denorm_min();
        if (i % 11 == 0) e.gain = -0.0f;
        auto text = effects_text(e);
        auto back = decode_effects(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_TRUE(same(back->semitones, e.semitones) && same(back->speed, e.speed) &&
                    same(back->reverb, e.reverb) && same(back->bass, e.bass) &&
                    same(back->treble, e.treble) && same(back->gain, e.gain) &&
                    same(back->radio, e.radio) && same(back->tremolo, e.tremolo) &&
                    same(back->chorus, e.chorus) && same(back->drive, e.drive) &&
                    same(back->swirl, e.swirl) && same(back->muffle, e.muffle))
            << text;
        EXPECT_EQ(back->fade_in_ms, e.fade_in_ms);
        EXPECT_EQ(back->fade_out_ms, e.fade_out_ms);
        EXPECT_EQ(back->reverse, e.reverse);
    }
}

TEST(EffectsJson, ValueFormWidensFloatsAndWritesEveryMember) {
    // The same 0.3f that the stored text writes as 0.3 appears here with the digits of its 64-bit
    // widening, 0.30000001192092896. Keys come out in alphabetical order, and infinity becomes
    // null.
    Effects e;
    e.speed = 1.15f;
    e.reverb = 0.3f;
    e.bass = std::numeric_limits<float>::infinity();
    base::Json sound = base::Json::object();
    put_effects_field(sound, e);
    EXPECT_EQ(base::json_to_text(sound),
              R"({"effects":{"bass":null,"chorus":0.0,"drive":0.0,"fade_in_ms":0,)"
              R"("fade_out_ms":0,"gain":0.0,"muffle":0.0,"radio":0.0,"reverb":0.30000001192092896,)"
              R"("reverse":false,"semitones":0.0,"speed":1.149999976158142,"swirl":0.0,)"
              R"("treble":0.0,"tremolo":0.0}})");
    // Members at their neutral value are written too, not left out.
    EXPECT_EQ(effects_to_json(engine::kNeutralEffects).size(), 15u);
}

}  // namespace
}  // namespace tulmo::core
