/*
 * Checks the decoders of the effect, layer, edit-step, recording and import requests from JSON
 * text to finished record or exact error message. One test lists documents that must decode, in
 * both the object and the array form, and the other lists documents that must fail. The effects
 * object is long and needed often, so a helper splices one shared text into the requests. Error
 * texts are compared in full, which makes their wording part of the tested behaviour.
 */
#include "protocol/params_edit.h"

#include <gtest/gtest.h>

#include "protocol/testing/protocol_testing.h"

namespace tulmo::core {
namespace {

using namespace testing;

// Must describe the same effects as pitch(2). That helper sets semitones only, so speed 1 and
// reverb 0 have to match what a fresh Effects holds.
constexpr const char* kFx = R"({"semitones": 2, "speed": 1, "reverb": 0})";

Effects pitch(float semitones) {
    Effects e;
    e.semitones = semitones;
    return e;
}

// Wraps the shared effects text: with_fx("[5, ", "]") gives [5, {...}]. Callers using c_str() on
// the result directly rely on the temporary string living until the end of the full expression.
std::string with_fx(const char* before, const char* after = "") {
    return std::string(before) + kFx + after;
}

TEST(Params, EditLayerAndRecordingRecordsDecode) {
    // The raw string keeps both backslashes for the JSON parser, which reduces them to one; the
    // C++ literal on the expected side is reduced by the compiler, so both name the same path.
    expect_decodes<decode_import_spl_params>(R"(["C:\\list.spl"])",
                                             ImportSplParams{"C:\\list.spl"});
    expect_decodes<decode_preview_effects_params>(
        with_fx(R"({"id": 5, "effects": )", "}").c_str(),
        PreviewEffectsParams{5, std::nullopt, pitch(2), std::nullopt});
    // Null in the range and layer positions gives the same record as leaving the keys out of the
    // object above.
    expect_decodes<decode_preview_effects_params>(
        with_fx("[5, null, ", ", null]").c_str(),
        PreviewEffectsParams{5, std::nullopt, pitch(2), std::nullopt});
    // The whole number 200 is accepted next to 900.5 and becomes 200.0, so range ends need no
    // decimal point.
    expect_decodes<decode_preview_effects_params>(
        with_fx(R"({"id": 5, "range": [200, 900.5], "layer": 1, "effects": )", "}").c_str(),
        PreviewEffectsParams{5, TimeRange{200.0, 900.5}, pitch(2), 1});
    expect_decodes<decode_apply_effects_params>(
        with_fx(R"({"id": 5, "effects": )", R"(, "mode": "new_file", "name": "x"})").c_str(),
        ApplyEffectsParams{5, std::nullopt, pitch(2), SaveMode::NewFile, "x", std::nullopt});
    // The final 0 must arrive as a present layer 0, distinct from an absent layer, while the two
    // nulls leave mode and name empty.
    expect_decodes<decode_apply_effects_params>(
        with_fx("[5, [0, 10], ", ", null, null, 0]").c_str(),
        ApplyEffectsParams{5, TimeRange{0.0, 10.0}, pitch(2), std::nullopt, std::nullopt, 0});
    expect_decodes<decode_sound_layers_params>("[3]", SoundLayersParams{3});
    // An integer is accepted for the gain and becomes -6.0; muted gets no such leniency, as the
    // failure cases show for 0.
    expect_decodes<decode_layer_mix_params>(R"({"id": 1, "idx": 0, "gain_db": -6, "muted": true})",
                                            LayerMixParams{1, 0, -6.0, true});
    expect_decodes<decode_layer_mix_params>("[1, 1, 2.5, false]", LayerMixParams{1, 1, 2.5, false});
    expect_decodes<decode_layer_export_params>("[1, 2]", LayerExportParams{1, 2});
    expect_decodes<decode_layer_peaks_params>(R"({"id": 1, "idx": 2, "buckets": 300})",
                                              LayerPeaksParams{1, 2, 300});
    expect_decodes<decode_edit_step_params>("[7]", EditStepParams{7});
    expect_decodes<decode_edit_end_params>(R"({"id": 7})", EditEndParams{7});
    expect_decodes<decode_record_save_params>("{}", RecordSaveParams{});
    // The array form of an empty request needs three nulls; the failure list shows that [] is
    // refused.
    expect_decodes<decode_record_save_params>("[null, null, null]", RecordSaveParams{});
    expect_decodes<decode_record_save_params>(R"({"grab_secs": 30})",
                                              RecordSaveParams{std::nullopt, std::nullopt, 30});
    // 4294967295 is the largest value grab_secs can hold, and the failure list tries the number
    // one above it. The name also checks that a non-ASCII letter survives.
    expect_decodes<decode_record_save_params>(R"(["Kayıt", 4, 4294967295])",
                                              RecordSaveParams{"Kayıt", 4, 4294967295u});
}

// Pins which error wins when a document has several. A present field of the wrong type is reported
// ahead of a missing one: {"gain_db": "0"} complains about the string although id is absent. When
// more than one required key is missing, the first in table order is named, so {} gives `id`.
TEST(Params, EditLayerAndRecordingFailures) {
    // These strings are named locals because the case list takes bare c_str() pointers, so they
    // must outlive the expect_failures call. In this one the effects object lands in the second
    // position, which is range, hence the message about a tuple of size 2.
    const std::string fx_bad_array = with_fx("[5, ", "]");
    const std::string range_short = with_fx(R"({"id": 5, "range": [200], "effects": )", "}");
    // 1.0 is refused for a signed integer field even though it has no fraction; numbers convert
    // from integer to floating point, not back.
    const std::string layer_float = with_fx(R"({"id": 5, "layer": 1.0, "effects": )", "}");
    const std::string no_id = with_fx(R"({"effects": )", "}");
    // Five elements for six fields: the trailing layer is optional but its position is not, so the
    // error counts 5 of 6.
    const std::string apply_short = with_fx("[5, null, ", ", null, null]");
    // Every record appears as `struct P` in the messages, whatever its C++ name. An array that is
    // too long is an error as well: [7, 8] for a one-field record is not cut down to 7.
    expect_failures({
        {outcome_of<decode_import_spl_params>, R"({"path": 7})",
         "invalid type: integer `7`, expected path string"},
        {outcome_of<decode_preview_effects_params>, R"({"id": 5})", "missing field `effects`"},
        {outcome_of<decode_preview_effects_params>, R"({"effects": {}, "id": 5})",
         "missing field `semitones`"},
        {outcome_of<decode_preview_effects_params>, R"({"effects": 1, "id": "x"})",
         "invalid type: integer `1`, expected struct Effects"},
        {outcome_of<decode_preview_effects_params>, no_id.c_str(), "missing field `id`"},
        {outcome_of<decode_preview_effects_params>, "{}", "missing field `id`"},
        {outcome_of<decode_preview_effects_params>, fx_bad_array.c_str(),
         "invalid type: map, expected a tuple of size 2"},
        {outcome_of<decode_apply_effects_params>, range_short.c_str(),
         "invalid length 1, expected a tuple of size 2"},
        {outcome_of<decode_apply_effects_params>, layer_float.c_str(),
         "invalid type: floating point `1.0`, expected i64"},
        {outcome_of<decode_apply_effects_params>, apply_short.c_str(),
         "invalid length 5, expected struct P with 6 elements"},
        {outcome_of<decode_layer_mix_params>, R"({"id": 1, "idx": 0, "gain_db": 0, "muted": 0})",
         "invalid type: integer `0`, expected a boolean"},
        {outcome_of<decode_layer_mix_params>, R"({"id": 1, "idx": 0, "muted": false})",
         "missing field `gain_db`"},
        {outcome_of<decode_layer_mix_params>, R"({"gain_db": "0"})",
         "invalid type: string \"0\", expected f64"},
        {outcome_of<decode_layer_mix_params>, R"({})", "missing field `id`"},
        {outcome_of<decode_layer_peaks_params>, R"({"id": 1, "idx": 0})",
         "missing field `buckets`"},
        {outcome_of<decode_edit_step_params>, "[7, 8]",
         "invalid length 2, expected fewer elements in array"},
        {outcome_of<decode_edit_step_params>, "null", "invalid type: null, expected struct P"},
        {outcome_of<decode_record_save_params>, R"({"grab_secs": 4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {outcome_of<decode_record_save_params>, "[]",
         "invalid length 0, expected struct P with 3 elements"},
        {outcome_of<decode_record_save_params>, "", "invalid type: null, expected struct P"},
    });
}

}  // namespace
}  // namespace tulmo::core
