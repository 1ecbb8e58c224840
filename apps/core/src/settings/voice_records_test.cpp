// The records inside the voice settings: what reads, and the member order of
// both written forms.

#include <string>

#include <gtest/gtest.h>

#include "base/json_write.h"

#include "settings/settings.h"

namespace tulmo::core {
namespace {

base::Json parse(std::string_view text) { return base::parse_json(text).value(); }

// Goes through JsonCodec rather than the named writer, so the codec registration of T is exercised
// too.
template <class T>
std::string text_of(const T& v) {
    std::string out;
    base::JsonWriter w(out);
    base::JsonCodec<T>::write(w, v);
    return out;
}

// Joins the keys in iteration order, so a single string comparison checks both which keys exist
// and how they are sorted.
std::string keys_of(const base::Json& object) {
    std::string out;
    for (const auto& [k, v] : object.items()) out += (out.empty() ? "" : ",") + k;
    return out;
}

TEST(VoiceRecords, Reading) {
    // The empty params object must yield the defaults, and the unknown key "x" must be ignored.
    CustomVoice cv =
        custom_voice_from_json(
            parse(
                R"({"id":"a1b2","name":"Robot","tint":"teal","glyph":"robot","params":{},"x":1})"))
            .value();
    EXPECT_EQ(cv.params, VoiceParams{});
    EXPECT_EQ(cv.name, "Robot");
    // Here the array form is nested: id, name, then an empty object for the parameters.
    CustomCleanProfile cp = custom_clean_profile_from_json(parse(R"(["m","Mine",{}])")).value();
    EXPECT_EQ(cp.params, CleanParams{});
    EXPECT_TRUE(read_custom_voices(parse("[]"))->empty());

    // Four positions fill pitch to robot; robot_hz, the fifth, keeps its default of 110.
    VoiceParams vp = voice_params_from_json(parse("[1,2,3,4]")).value();
    EXPECT_EQ(vp.robot, 4);
    EXPECT_EQ(vp.robot_hz, 110);
    EXPECT_EQ(voice_params_from_json(parse(R"({"pitch":3,"nope":[]})"))->pitch, 3);
    // Position 22 is the equaliser.
    std::string positions = "[0";
    // Builds exactly 35 positions: the opening 0 plus 34 more, with a five-element array at index
    // 22.
    for (int i = 1; i < 35; ++i) positions += i == 22 ? ",[0,0,0,0,0]" : ",0";
    // An explicit 0 must win over the default of 110.
    EXPECT_EQ(voice_params_from_json(parse(positions + "]"))->robot_hz, 0);
    // A short array is filled from the defaults, but one element too many is refused.
    EXPECT_EQ(voice_params_from_json(parse(positions + ",0]")).error().text(),
              "invalid length 36, expected fewer elements in array");
    // Null does not count as an empty record.
    EXPECT_EQ(voice_params_from_json(parse("null")).error().text(),
              "invalid type: null, expected struct VoiceParams");

    // Keys need not be numbers. In [null,1] the null leaves pitch absent, the 1 sets formant, and
    // expressiveness stays at its default of 1.
    AiVoiceMap ai = ai_voice_map_from_json(parse(R"({"7":{},"x":[null,1]})")).value();
    EXPECT_EQ(ai.at("7"), AiVoiceSettings{});
    EXPECT_EQ(ai.at("x"), (AiVoiceSettings{std::nullopt, 1, 1}));
    // Unlike the records, the map has no positional form.
    EXPECT_EQ(ai_voice_map_from_json(parse("[]")).error().text(),
              "invalid type: sequence, expected a map");
    EXPECT_EQ(ai_voice_map_from_json(parse(R"({"1":3})")).error().text(),
              "invalid type: integer `3`, expected struct AiVoiceSettings");

    // Three positions are given, so gate_db falls back to its default of -90.
    CleanParams c = clean_params_from_json(parse(R"([0.9,"light",true])")).value();
    EXPECT_EQ(c.denoise, 0.9f);
    EXPECT_EQ(c.engine, CleanEngine::Light);
    EXPECT_TRUE(c.voice_gate);
    EXPECT_EQ(c.gate_db, -90);
    // Reading does not clamp.
    EXPECT_EQ(clean_params_from_json(parse(R"({"denoise":7})"))->denoise, 7);
    // An enum value may also be an object with the variant name as its key and null as its value.
    EXPECT_EQ(clean_params_from_json(parse(R"({"engine":{"light":null}})"))->engine,
              CleanEngine::Light);

    EXPECT_EQ(translator_tier_from_json(parse(R"("cpu")")), TranslatorTier::Cpu);
    // Variant names are case-sensitive: "GPU" does not match `gpu`.
    EXPECT_EQ(translator_tier_from_json(parse(R"("GPU")")).error().text(),
              "unknown variant `GPU`, expected one of `gpu`, `cpu`, `lite`");
    EXPECT_EQ(stt_quality_from_json(parse(R"({"best":null})")), SttQuality::Best);
    EXPECT_EQ(play_target_to_json(PlayTarget::Speaker), "speaker");
    EXPECT_EQ(translator_tier_to_json(TranslatorTier::Lite), "lite");
    base::Json o = base::Json::object();
    put_quality_field(o, "stt", SttQuality::Fast);
    put_mic_route_field(o, "mode", MicRoute::Cable);
    put_record_source_field(o, "source", RecordSource::AllExcept);
    // The fields went in as stt, mode, source; the value form sorts them by key.
    EXPECT_EQ(base::json_to_text(o), R"({"mode":"cable","source":"all_except","stt":"fast"})");
    EXPECT_EQ(next_play_target(PlayTarget::Speaker), PlayTarget::Both);
    EXPECT_EQ(next_play_target(PlayTarget::Both), PlayTarget::Mic);
}

TEST(VoiceRecords, WrittenForms) {
    EXPECT_EQ(text_of(AiVoiceSettings{}), R"({"pitch":null,"formant":0.0,"expressiveness":1.0})");
    // JSON has no infinity, so a non-finite pitch is written as null, the same text as an absent
    // one.
    EXPECT_EQ(text_of(AiVoiceSettings{INFINITY, 0, 1}),
              R"({"pitch":null,"formant":0.0,"expressiveness":1.0})");

    // The name holds a real quote and a real tab; the raw string below expects both in escaped
    // form.
    CustomVoice cv{"id1", "Ad \"x\"\t", "teal", "g", {}};
    // The value form sorts its keys, while the text form keeps declaration order and starts with
    // id.
    EXPECT_EQ(keys_of(custom_voice_to_json(cv)), "glyph,id,name,params,tint");
    EXPECT_TRUE(text_of(cv).starts_with(R"({"id":"id1","name":"Ad \"x\"\t","tint":"teal",)"));

    base::Json vp = voice_params_to_json(VoiceParams{});
    EXPECT_EQ(vp.size(), 35u);
    EXPECT_EQ(vp.begin().key(), "band_high_hz");
    EXPECT_EQ((--vp.end()).key(), "whisper");
    EXPECT_TRUE(text_of(VoiceParams{}).starts_with(R"({"pitch":0.0,"formant":0.0,"tune":0.0,)"));
    EXPECT_TRUE(text_of(VoiceParams{}).ends_with(R"("dry":0.0,"output_db":0.0})"));

    VoiceSettings v;
    EXPECT_EQ(keys_of(voice_settings_to_json(v)),
              "ai,ai_clean,clean,clean_profile,clean_profiles,custom,effect,enabled,hotkeys,"
              "monitor,monitor_volume,overrides,toggle_hotkey");
    EXPECT_EQ(keys_of(translator_settings_to_json(TranslatorSettings{})),
              "card_pos,dictate,dictate_fix,dictate_hotkey,dictate_lang,dictate_target,enabled,"
              "favorites,hold_mode,hotkey,lang_hotkey,model,output,overlay,read_hotkey,smart,"
              "source,stt,target,tier,voice");
    base::Json holder = base::Json::object();
    put_voice_field(holder, v);
    EXPECT_EQ(holder["voice"], voice_settings_to_json(v));
    base::Json preset = base::Json::object();
    put_voice_params_field(preset, VoiceParams{});
    // The float is widened to double, giving about 0.34999999, so a comparison with the double
    // literal 0.35 would fail.
    EXPECT_EQ(preset["params"]["echo_feedback"], static_cast<double>(0.35f));

    std::string text;
    base::JsonWriter w(text);
    w.begin_object();
    // This writer adds a key and its record to an object that is already open, so the test opens
    // and closes the object itself.
    write_clean_params_json(w, "clean", CleanParams{});
    w.end_object();
    EXPECT_TRUE(text.starts_with(R"({"clean":{"denoise":0.0,"engine":"ai",)")) << text;
}

}  // namespace
}  // namespace tulmo::core
