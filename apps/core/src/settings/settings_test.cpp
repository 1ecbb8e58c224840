/*
 * Pins the JSON format of the settings: the exact text of both written forms, what reading fills
 * in or skips, and the exact error for documents it refuses. Most checks go through small helpers
 * that parse a text and hand the result to settings_from_json, so a parse error and a reading
 * error come back the same way. The expected strings are the format itself, so a change to a key,
 * a default or the member order shows up here as a failed comparison.
 */
#include "settings/settings.h"

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/json_write.h"

namespace tulmo::core {
namespace {

using base::Json;

// Members stand in declaration order, nested records included. 32-bit floats appear in their short
// form, such as 0.9 for denoise. A new setting or a changed default has to be entered here and in
// kDefaultValue.
constexpr std::string_view kDefaultText =
    R"({"mic_volume":1.0,"speaker_volume":0.7,"target":"both","normalize":true,)"
    R"("target_lufs":-18.0,"block_voice":false,"spam_guard":true,"exclusive":false,)"
    R"("stop_all_hotkey":null,"grab_hotkey":null,"random_hotkey":null,"replay_hotkey":null,)"
    R"("target_hotkey":null,"pause_hotkeys_hotkey":null,"volume_up_hotkey":null,)"
    R"("volume_down_hotkey":null,"pause_play_hotkey":null,"menu_hotkey":null,)"
    R"("overlay_screen":null,"mic_output":"apo","voice_mic":null,"pause_while_typing":true,)"
    R"("modifier_guard":"smart","ptt_delay_ms":0,"duck_others":"off","capture_buffer_secs":0,)"
    R"("voice_boost_db":0.0,"record_source":"speaker","record_device":null,"record_app":null,)"
    R"("record_exclude":null,"output_device":null,"record_trim_silence":true,)"
    R"("discord_presence":true,"discord_presence_names":false,"discord_weekly":false,)"
    R"("discord_remote":false,"classify":true,"remote_api":true,"diagnostics":true,)"
    R"("transcribe":{"enabled":false,"quality":"balanced","language":"auto","auto":true,)"
    R"("share":true},)"
    R"("translator":{"enabled":false,"hotkey":null,"source":"tr","target":"en",)"
    R"("output":"clipboard","voice":null,"tier":null,"stt":"balanced","overlay":true,)"
    R"("dictate":false,"dictate_hotkey":null,"dictate_lang":"tr","dictate_target":null,)"
    R"("dictate_fix":true,"smart":false,"model":null,"hold_mode":"hold",)"
    R"("favorites":["en","ru","de"],"lang_hotkey":null,"read_hotkey":null,"card_pos":"top"},)"
    R"("voice":{"enabled":false,"clean":{"denoise":0.9,"engine":"ai","voice_gate":true,)"
    R"("voice_gate_sensitivity":0.5,"gate_db":-90.0,"low_cut_hz":85.0,"body":0.2,)"
    R"("clarity":0.45,"leveler":0.45,"preserve":0.4,"warmth":0.15,"deesser":0.4,)"
    R"("eq":[0.0,0.0,0.0,0.0,0.0],"gate_depth":1.0},"clean_profile":"builtin:studio",)"
    R"("clean_profiles":[],"effect":null,"overrides":{},"custom":[],"monitor":false,)"
    R"("monitor_volume":0.8,"toggle_hotkey":null,"hotkeys":{},"ai":{},"ai_clean":false}})";

// The same record with keys in byte order at each level, where a key comes before a longer one
// that starts with it: "voice", then "voice_boost_db". 32-bit floats are widened, so 0.9 becomes
// 0.8999999761581421, while 0.5 and 85.0 are exact in binary and stay as they are. speaker_volume
// is already a double and keeps 0.7.
constexpr std::string_view kDefaultValue =
    R"({"block_voice":false,"capture_buffer_secs":0,"classify":true,"diagnostics":true,)"
    R"("discord_presence":true,"discord_presence_names":false,"discord_remote":false,)"
    R"("discord_weekly":false,"duck_others":"off","exclusive":false,"grab_hotkey":null,)"
    R"("menu_hotkey":null,"mic_output":"apo","mic_volume":1.0,"modifier_guard":"smart",)"
    R"("normalize":true,"output_device":null,"overlay_screen":null,)"
    R"("pause_hotkeys_hotkey":null,"pause_play_hotkey":null,"pause_while_typing":true,)"
    R"("ptt_delay_ms":0,"random_hotkey":null,"record_app":null,"record_device":null,)"
    R"("record_exclude":null,"record_source":"speaker","record_trim_silence":true,)"
    R"("remote_api":true,"replay_hotkey":null,"spam_guard":true,"speaker_volume":0.7,)"
    R"("stop_all_hotkey":null,"target":"both","target_hotkey":null,"target_lufs":-18.0,)"
    R"("transcribe":{"auto":true,"enabled":false,"language":"auto","quality":"balanced",)"
    R"("share":true},)"
    R"("translator":{"card_pos":"top","dictate":false,"dictate_fix":true,)"
    R"("dictate_hotkey":null,"dictate_lang":"tr","dictate_target":null,"enabled":false,)"
    R"("favorites":["en","ru","de"],"hold_mode":"hold","hotkey":null,"lang_hotkey":null,)"
    R"("model":null,"output":"clipboard","overlay":true,"read_hotkey":null,"smart":false,)"
    R"("source":"tr","stt":"balanced","target":"en","tier":null,"voice":null},)"
    R"("voice":{"ai":{},"ai_clean":false,"clean":{"body":0.20000000298023224,)"
    R"("clarity":0.44999998807907104,"deesser":0.4000000059604645,)"
    R"("denoise":0.8999999761581421,"engine":"ai","eq":[0.0,0.0,0.0,0.0,0.0],)"
    R"("gate_db":-90.0,"gate_depth":1.0,"leveler":0.44999998807907104,"low_cut_hz":85.0,)"
    R"("preserve":0.4000000059604645,"voice_gate":true,"voice_gate_sensitivity":0.5,)"
    R"("warmth":0.15000000596046448},"clean_profile":"builtin:studio","clean_profiles":[],)"
    R"("custom":[],"effect":null,"enabled":false,"hotkeys":{},"monitor":false,)"
    R"("monitor_volume":0.800000011920929,"overrides":{},"toggle_hotkey":null},)"
    R"("voice_boost_db":0.0,"voice_mic":null,"volume_down_hotkey":null,)"
    R"("volume_up_hotkey":null})";

std::string text_form(const Settings& s) {
    std::string out;
    write_settings_json(out, s);
    return out;
}

// Text that is not valid JSON fails in the first step and its error is passed on unchanged.
// Otherwise the parsed value is moved into the reader.
base::Result<Settings> read(std::string_view text) {
    auto v = base::parse_json(text);
    if (!v) return std::unexpected(v.error());
    return settings_from_json(std::move(*v));
}

// Returns a marker when the document is accepted, so a case that should fail but reads shows
// "(read)" in the comparison instead of touching an error that is not there.
std::string read_error(std::string_view text) {
    auto r = read(text);
    return r ? std::string("(read)") : r.error().text();
}

TEST(SettingsJson, DefaultDocumentInBothForms) {
    const Settings d = default_settings();
    EXPECT_EQ(text_form(d), kDefaultText);
    EXPECT_EQ(base::json_to_text(settings_to_json(d)), kDefaultValue);
    EXPECT_EQ(text_form(d), text_form(d));
    // Both forms must read back to the same record, although their key order and float digits
    // differ.
    EXPECT_EQ(read(kDefaultText).value(), d);
    EXPECT_EQ(read(kDefaultValue).value(), d);
}

TEST(SettingsJson, LenientAboutWhatIsAbsent) {
    const Settings d = default_settings();
    // An empty object and an empty array both leave the starting defaults untouched.
    EXPECT_EQ(read("{}").value(), d);
    EXPECT_EQ(read("[]").value(), d);

    // Unknown keys are skipped whatever their value, and not kept.
    Settings s = read(R"({"Mic_volume":"x","old_key":{"a":[1,{}]},"normalize":true,)"
                      R"("normalize":false,"target":{"mic":null},"mic_volume":1})")
                     .value();
    EXPECT_FALSE(s.normalize);  // the last repeated key wins
    // A plain choice may also be written as an object with one key and a null value, so
    // {"mic":null} means the same as "mic".
    EXPECT_EQ(s.target, PlayTarget::Mic);
    // The whole number 1 is accepted for a double. Keys are matched by exact case: "Mic_volume"
    // counts as unknown, so its string value raises no error.
    EXPECT_EQ(s.mic_volume, 1.0);
    EXPECT_EQ(text_form(s).find("old_key"), std::string::npos);

    // An array fills members by position from the start, and a short one leaves the rest at their
    // defaults.
    s = read("[0.5]").value();
    Settings expect = d;
    expect.mic_volume = 0.5;
    EXPECT_EQ(s, expect);
    // The four elements go to mic_volume, speaker_volume, target and normalize. The fifth
    // position, spam_guard, is not given and stays true.
    s = read(R"([0.5, 2, "speaker", false])").value();
    EXPECT_EQ(s.speaker_volume, 2.0);
    EXPECT_EQ(s.target, PlayTarget::Speaker);
    EXPECT_FALSE(s.normalize);
    EXPECT_TRUE(s.spam_guard);

    // Uses the largest values that fit: 255 for an 8-bit and 4294967295 for a 32-bit unsigned
    // member. One more in either case is an error, as BadDocumentsGiveOneLineErrors checks.
    s = read(R"({"overlay_screen":255,"stop_all_hotkey":"","ptt_delay_ms":4294967295,)"
             R"("voice_boost_db":0.8,"translator":{"tier":"lite"},"voice":{"clean_profile":null}})")
            .value();
    EXPECT_EQ(s.overlay_screen, 255);
    EXPECT_EQ(s.stop_all_hotkey, "");
    EXPECT_EQ(s.ptt_delay_ms, 4294967295u);
    // The f suffix matters: 0.8 as a double is a different number from the nearest 32-bit float,
    // and the comparison would fail.
    EXPECT_EQ(s.voice_boost_db, 0.8f);
    // The translator object gives tier alone; its other members are filled from the translator's
    // own defaults.
    EXPECT_EQ(s.translator.tier, TranslatorTier::Lite);
    // An explicit null clears the profile, whereas a missing key keeps the default
    // "builtin:studio".
    EXPECT_FALSE(s.voice.clean_profile);
    // Zero is a real screen number and must not be confused with no value, which is written as
    // null.
    EXPECT_EQ(read(R"({"overlay_screen":0})")->overlay_screen, 0);
    EXPECT_FALSE(read(R"({"overlay_screen":null})")->overlay_screen);

    // voice_boost_db 0.8 in both forms reads back to the same 32-bit value.
    EXPECT_NE(text_form(s).find(R"("voice_boost_db":0.8,)"), std::string::npos);
    EXPECT_NE(base::json_to_text(settings_to_json(s)).find(R"("voice_boost_db":0.800000011920929)"),
              std::string::npos);
}

// The same missing key can mean two different values, depending on whether the clean object around
// it is present. Merging the two sets of defaults would change how partly filled documents read.
TEST(SettingsJson, TwoCleanDefaults) {
    // A missing `clean` takes the recommended values, a given one the neutral
    // values for its missing keys.
    Settings s = read(R"({"voice":{}})").value();
    // With no clean key, the value comes from the defaults of the voice record, where denoise is
    // 0.9.
    EXPECT_EQ(s.voice.clean.denoise, 0.9f);
    EXPECT_EQ(s.voice.clean_profile, "builtin:studio");
    // The positions are enabled, clean and clean_profile. The empty object counts as a given
    // clean, so it reads as a neutral CleanParams and not as the recommended one. monitor_volume
    // lies beyond the end of the array and keeps 0.8.
    s = read(R"({"voice":[true, {}, null]})").value();
    EXPECT_TRUE(s.voice.enabled);
    EXPECT_EQ(s.voice.clean, CleanParams{});
    EXPECT_FALSE(s.voice.clean_profile);
    EXPECT_EQ(s.voice.monitor_volume, 0.8f);
    // Only denoise is taken from the document. The unknown key x is skipped even though it holds
    // an array, and the other members are neutral.
    s = read(R"({"voice":{"clean":{"denoise":1,"x":[1]}}})").value();
    CleanParams expect;
    expect.denoise = 1;
    EXPECT_EQ(s.voice.clean, expect);
}

// Checks the full wording of each error, because callers may show it after a prefix on the same
// line.
TEST(SettingsJson, BadDocumentsGiveOneLineErrors) {
    struct Case {
        const char* doc;
        const char* error;
    };
    // The number cases sit just past a limit or differ in kind: 4294967296 is one too many for
    // u32, 100.0 is refused for an integer although it is whole, and 1e39 exceeds the 32-bit float
    // range. Where two members are bad, the first key in byte order is reported, so card_pos comes
    // before output. Unlike the settings around them, custom voices and clean profiles have
    // required members: a missing key or a short array is an error there.
    const Case cases[] = {
        {"null", "invalid type: null, expected struct Settings"},
        {"false", "invalid type: boolean `false`, expected struct Settings"},
        {"3.5", "invalid type: floating point `3.5`, expected struct Settings"},
        {R"("x")", "invalid type: string \"x\", expected struct Settings"},
        {R"({"mic_volume":"1"})", "invalid type: string \"1\", expected f64"},
        {R"({"mic_volume":null})", "invalid type: null, expected f64"},
        {R"({"ptt_delay_ms":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"ptt_delay_ms":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"ptt_delay_ms":100.0})", "invalid type: floating point `100.0`, expected u32"},
        {R"({"overlay_screen":256})", "invalid value: integer `256`, expected u8"},
        {R"({"stop_all_hotkey":5})", "invalid type: integer `5`, expected a string"},
        {R"({"normalize":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"normalize":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"target":"MIC"})", "unknown variant `MIC`, expected one of `both`, `mic`, `speaker`"},
        {R"({"target":{}})", "invalid value: map, expected map with a single key"},
        {R"({"target":{"mic":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"target":{"mic":null,"both":null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"mic_output":"Cable"})", "unknown variant `Cable`, expected `apo` or `cable`"},
        {R"({"record_source":"all"})",
         "unknown variant `all`, expected one of `speaker`, `mic`, `both`, `app`, `all_except`"},
        {R"({"duck_others":true})", "invalid type: boolean `true`, expected string or map"},
        // Members are taken in byte order of their keys.
        {R"({"target":"x","mic_volume":"x"})", "invalid type: string \"x\", expected f64"},
        {R"({"voice_boost_db":1e39})", "invalid value: floating point `1e39`, expected f32"},
        {R"({"transcribe":null})", "invalid type: null, expected struct TranscribeSettings"},
        {R"({"transcribe":{"quality":"Best"}})",
         "unknown variant `Best`, expected one of `fast`, `balanced`, `best`"},
        {R"({"transcribe":[true,"fast","tr",true,true,1]})",
         "invalid length 6, expected fewer elements in array"},
        {R"({"transcribe":{"auto":1}})", "invalid type: integer `1`, expected a boolean"},
        {R"({"translator":null})", "invalid type: null, expected struct TranslatorSettings"},
        {R"({"translator":{"source":null}})", "invalid type: null, expected a string"},
        {R"({"translator":{"tier":"GPU"}})",
         "unknown variant `GPU`, expected one of `gpu`, `cpu`, `lite`"},
        {R"({"translator":{"favorites":["en",1]}})",
         "invalid type: integer `1`, expected a string"},
        {R"({"translator":{"favorites":null}})", "invalid type: null, expected a sequence"},
        {R"({"translator":{"output":"x","card_pos":"x"}})",
         "unknown variant `x`, expected one of `top`, `top_left`, `top_right`, `bottom`"},
        {R"({"voice":null})", "invalid type: null, expected struct VoiceSettings"},
        {R"({"voice":{"enabled":null}})", "invalid type: null, expected a boolean"},
        {R"({"voice":{"monitor_volume":"1"}})", "invalid type: string \"1\", expected f32"},
        {R"({"voice":{"hotkeys":[]}})", "invalid type: sequence, expected a map"},
        {R"({"voice":{"hotkeys":{"builtin:robot":8}}})",
         "invalid type: integer `8`, expected a string"},
        {R"({"voice":{"ai":null}})", "invalid type: null, expected a map"},
        {R"({"voice":{"ai":{"3":[null,1,1,1]}}})",
         "invalid length 4, expected fewer elements in array"},
        {R"({"voice":{"ai":{"3":{"formant":null}}}})", "invalid type: null, expected f32"},
        {R"({"voice":{"custom":{}}})", "invalid type: map, expected a sequence"},
        {R"({"voice":{"custom":[{"id":"a1b2","name":"Robot","tint":"teal","params":{}}]}})",
         "missing field `glyph`"},
        {R"({"voice":{"custom":[{"id":"a1b2","tint":"teal","params":{}}]}})",
         "missing field `name`"},
        {R"({"voice":{"custom":[["a","b","teal","g"]]}})",
         "invalid length 4, expected struct CustomVoice with 5 elements"},
        {R"({"voice":{"custom":[["a","b","teal","g",{},1]]}})",
         "invalid length 6, expected fewer elements in array"},
        {R"({"voice":{"custom":[{"id":"a","name":"b","tint":null,"glyph":"g","params":{}}]}})",
         "invalid type: null, expected a string"},
        {R"({"voice":{"clean_profiles":[["a"]]}})",
         "invalid length 1, expected struct CustomCleanProfile with 3 elements"},
        {R"({"voice":{"clean_profiles":null}})", "invalid type: null, expected a sequence"},
        {R"({"voice":{"clean":{"engine":"AI"}}})",
         "unknown variant `AI`, expected `ai` or `light`"},
        {R"({"voice":{"clean":{"denoise":null}}})", "invalid type: null, expected f32"},
        {R"({"voice":{"clean":{"eq":[1,2,3,4]}}})",
         "invalid length 4, expected an array of length 5"},
        {R"({"voice":{"clean":{"eq":[1,2,3,4,5,6]}}})",
         "invalid length 6, expected fewer elements in array"},
        {R"({"voice":{"clean":{"eq":5}}})",
         "invalid type: integer `5`, expected an array of length 5"},
        {R"({"voice":{"clean":[0,"ai",false,0,0,0,0,0,0,0,0,0,[0,0,0,0,0],1,1]}})",
         "invalid length 15, expected fewer elements in array"},
        {R"({"voice":{"overrides":{"robot":{"pitch":null}}}})", "invalid type: null, expected f32"},
        {R"({"voice":{"overrides":{"robot":{"eq":[0,0,0,0,null]}}}})",
         "invalid type: null, expected f32"},
        {R"({"voice":{"overrides":{"robot":"x"}}})",
         "invalid type: string \"x\", expected struct VoiceParams"},
        {"[null]", "invalid type: null, expected f64"},
    };
    // EXPECT lets the loop go on after a mismatch, and the document is printed to show which case
    // failed.
    for (const auto& c : cases) EXPECT_EQ(read_error(c.doc), c.error) << c.doc;

    // The 43 positions of the array form, every one at its default value.
    const std::string positions =
        R"([1.0,0.7,"both",true,-18.0,false,true,false,)"
        R"(null,null,null,null,null,null,null,null,null,null,)"
        R"(null,"apo",null,true,"smart",0,"off",0,0.0,"speaker",null,null,null,null,)"
        R"(true,true,false,false,false,true,true,true,{},{},{})";
    // The string is left without its closing bracket so that it can be ended here or extended
    // below. Its last three elements are empty objects, which read as the default transcribe,
    // translator and voice records. A new setting needs its default value added at the matching
    // position.
    EXPECT_EQ(read(positions + "]").value(), default_settings());
    // One element past the 43 known positions is refused, unlike an unknown key in an object,
    // which is skipped. The reported length is that of the whole array, 44.
    EXPECT_EQ(read_error(positions + ",1]"), "invalid length 44, expected fewer elements in array");
    // Eight valid elements come first, so the 5 lands on the ninth position, stop_all_hotkey,
    // which takes a string or null.
    EXPECT_EQ(read_error(R"([1.0,0.7,"both",true,-18.0,false,true,false,5])"),
              "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace tulmo::core
