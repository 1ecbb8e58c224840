/*
 * Checks the decoders of the settings, ui, transcription, microphone and translator params against
 * JSON texts. The settings decoder is called directly, because its failure is tested with code and
 * full message. The others run through shared helpers: one compares a decoded record with the
 * expected one, the other walks a table of decoder, input and expected error text. Object and
 * array forms are both covered, since missing fields behave differently in them.
 */
#include "protocol/params_settings.h"

#include <gtest/gtest.h>

#include "protocol/params.h"
#include "protocol/testing/protocol_testing.h"

namespace tulmo::core {
namespace {

using namespace testing;

TEST(Params, SettingsParamIsTheWholeSettingsRecord) {
    // Only two keys are given, so this also shows that a partial record is accepted.
    auto r = decode_settings_param(doc(R"({"mic_volume": 0.5, "target": "mic"})"));
    // An ASSERT ends the test here on failure; without it `*r` below would be read from a result
    // that holds no value.
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // Starting from the defaults and changing just the two given keys makes the comparison cover
    // each remaining setting too: a missing key must give its default.
    Settings want = default_settings();
    want.mic_volume = 0.5;
    want.target = PlayTarget::Mic;
    EXPECT_EQ(*r, want);

    // A default-made `Json` is null, which is not an empty record: `{}` would mean all defaults,
    // null is refused.
    auto none = decode_settings_param(base::Json());
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().code(), kInvalidParamsCode);
    EXPECT_EQ(none.error().message(),
              "geçersiz parametre: invalid type: null, expected struct Settings");
    // Numbers are not taken as booleans, so 1 does not count as true. The text after the prefix
    // comes from the settings reader.
    EXPECT_EQ(outcome(decode_settings_param(doc(R"({"normalize": 1})"))),
              "geçersiz parametre: invalid type: integer `1`, expected a boolean");
}

TEST(Params, UiTranscriptionMicrophoneAndTranslatorRecordsDecode) {
    // Null is a real value for `value`, not a missing key; leaving the key out fails, as the
    // failure table below shows.
    expect_decodes<decode_ui_set_params>(R"({"key": "ui.theme", "value": null})",
                                         UiSetParams{"ui.theme", nullptr});
    // The value can be a nested object and arrives unchanged, and the decoder also lets a key
    // without the `ui.` prefix through.
    expect_decodes<decode_ui_set_params>(R"(["theme", {"a": [1]}])",
                                         UiSetParams{"theme", doc(R"({"a": [1]})")});
    expect_decodes<decode_transcribe_start_params>("{}", TranscribeStartParams{false});
    // An empty array is accepted because the only field has a default.
    expect_decodes<decode_transcribe_start_params>("[]", TranscribeStartParams{false});
    expect_decodes<decode_transcribe_start_params>("[true]", TranscribeStartParams{true});
    expect_decodes<decode_transcribe_redo_params>("[4]", TranscribeRedoParams{4});
    expect_decodes<decode_transcribe_get_params>(R"({"id": 4})", TranscribeGetParams{4});
    expect_decodes<decode_transcribe_clear_params>("[true]", TranscribeClearParams{true});
    expect_decodes<decode_transcribe_clear_params>("{}", TranscribeClearParams{false});
    // An integer is accepted where a float is expected, so 1 becomes 1.0f.
    expect_decodes<decode_mic_level_params>(R"({"id": "x", "level": 1})",
                                            MicLevelParams{"x", 1.0f});
    // 7 passes unclamped, which shows that this decoder does no range check.
    expect_decodes<decode_mic_level_params>(R"({"id": "x", "level": 7})",
                                            MicLevelParams{"x", 7.0f});
    // 0.1 has no exact binary form; the expected value is the nearest float, so the level must be
    // narrowed to float in the same way.
    expect_decodes<decode_mic_level_params>(R"(["x", 0.1])", MicLevelParams{"x", 0.1f});
    expect_decodes<decode_translator_install_params>(
        R"({"tier": "gpu", "stt": "fast"})",
        TranslatorInstallParams{TranslatorTier::Gpu, SttQuality::Fast, std::nullopt});
    // A null model and an absent one, as in the case above, give the same empty optional.
    expect_decodes<decode_translator_install_params>(
        R"({"tier": "cpu", "stt": "best", "model": null})",
        TranslatorInstallParams{TranslatorTier::Cpu, SttQuality::Best, std::nullopt});
    // Two elements are enough for three fields, as the last one has a default.
    expect_decodes<decode_translator_install_params>(
        R"(["cpu", "best"])",
        TranslatorInstallParams{TranslatorTier::Cpu, SttQuality::Best, std::nullopt});
    // An enum word may also come as an object with the word as its one key and null as its value:
    // `{"lite": null}` reads as `lite`.
    expect_decodes<decode_translator_install_params>(
        R"([{"lite": null}, "balanced", "x"])",
        TranslatorInstallParams{TranslatorTier::Lite, SttQuality::Balanced, "x"});
    expect_decodes<decode_remove_model_params>(R"({"id": "smart"})", RemoveModelParams{"smart"});
    // The single element goes to `on`, the first field, and `dictate` keeps false.
    expect_decodes<decode_translator_hold_params>("[true]", TranslatorHoldParams{true, false});
    expect_decodes<decode_translator_hold_params>(R"({"on": true, "dictate": true})",
                                                  TranslatorHoldParams{true, true});
    // Blank text is kept as it is: the three spaces are neither trimmed nor refused at this stage.
    expect_decodes<decode_translator_text_params>(R"({"text": "   "})",
                                                  TranslatorTextParams{"   "});
}

// The expected texts leave out the `geçersiz parametre: ` prefix that the settings test spells
// out. Kinds are matched strictly: `7.0` is no i64 although it is whole, `"0.5"` is no number, and
// tier words are case-sensitive, so `GPU` is unknown.
TEST(Params, UiTranscriptionMicrophoneAndTranslatorFailures) {
    // When a required element is missing, the length error names the full field count, defaults
    // included: `["cpu"]` gives `invalid length 1` with 3 elements expected, though 2 would do.
    // Too many elements give another text, `expected fewer elements in array`. A null for a
    // boolean with a default is still a wrong kind.
    expect_failures({
        {outcome_of<decode_ui_set_params>, R"({"key": "ui.theme"})", "missing field `value`"},
        {outcome_of<decode_ui_set_params>, R"(["ui.x"])",
         "invalid length 1, expected struct P with 2 elements"},
        {outcome_of<decode_transcribe_start_params>, "", "invalid type: null, expected struct P"},
        {outcome_of<decode_transcribe_start_params>, R"({"retry_failed": null})",
         "invalid type: null, expected a boolean"},
        {outcome_of<decode_transcribe_clear_params>, "[true, 1]",
         "invalid length 2, expected fewer elements in array"},
        {outcome_of<decode_transcribe_get_params>, R"({"id": 7.0})",
         "invalid type: floating point `7.0`, expected i64"},
        {outcome_of<decode_transcribe_redo_params>, "[]",
         "invalid length 0, expected struct P with 1 element"},
        {outcome_of<decode_mic_level_params>, R"({"id": "x", "level": "0.5"})",
         "invalid type: string \"0.5\", expected f32"},
        {outcome_of<decode_mic_level_params>, R"({"id": "x", "level": null})",
         "invalid type: null, expected f32"},
        {outcome_of<decode_mic_level_params>, R"({"level": 1})", "missing field `id`"},
        {outcome_of<decode_translator_hold_params>, "[]",
         "invalid length 0, expected struct P with 2 elements"},
        {outcome_of<decode_translator_hold_params>, R"({"dictate": true})", "missing field `on`"},
        {outcome_of<decode_translator_hold_params>, R"({"on": true, "dictate": null})",
         "invalid type: null, expected a boolean"},
        {outcome_of<decode_translator_install_params>, R"({"tier": "GPU", "stt": "fast"})",
         "unknown variant `GPU`, expected one of `gpu`, `cpu`, `lite`"},
        {outcome_of<decode_translator_install_params>, R"({"tier": "gpu", "stt": "slow"})",
         "unknown variant `slow`, expected one of `fast`, `balanced`, `best`"},
        {outcome_of<decode_translator_install_params>, R"({"tier": null, "stt": "fast"})",
         "invalid type: null, expected string or map"},
        {outcome_of<decode_translator_install_params>, R"(["cpu"])",
         "invalid length 1, expected struct P with 3 elements"},
        {outcome_of<decode_translator_install_params>, R"({"stt": "fast"})",
         "missing field `tier`"},
        {outcome_of<decode_translator_install_params>,
         R"({"tier": "cpu", "stt": "best", "model": 3})",
         "invalid type: integer `3`, expected a string"},
        {outcome_of<decode_remove_model_params>, R"({"id": 1})",
         "invalid type: integer `1`, expected a string"},
        {outcome_of<decode_translator_text_params>, R"({})", "missing field `text`"},
    });
}

}  // namespace
}  // namespace tulmo::core
