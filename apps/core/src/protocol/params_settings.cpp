/*
 * Turns the JSON params of the settings, ui, transcription, microphone and translator requests
 * into typed records, or into an invalid-params failure. For all but the settings, a constexpr
 * table ties each key to a record member and says whether it may be missing, and the decoder hands
 * params and table to `decode_p`. The settings go through their own reader, so their failure is
 * wrapped here. The decoders take params by value, move them on and keep no state between calls.
 */
#include "protocol/params_settings.h"

#include <array>

#include "protocol/params.h"

namespace tulmo::core {
namespace {

using base::FieldNeed;
using base::Json;
using base::json_field;
using base::JsonField;

constexpr FieldNeed kReq = FieldNeed::Required;
// With this need a short array is enough: `[]` decodes for `kTranscribeStartFields`, while a
// `kReq` field makes it fail, as in `kTranscribeRedoFields` with `invalid length 0`.
constexpr FieldNeed kDef = FieldNeed::Default;

// The tier and quality words, through the settings' own readers.
struct TierWord : base::JsonCodec<TranslatorTier> {
    // This static `read` hides any `read` of the base by name, so it takes effect only where a
    // field names `TierWord` as its codec, as `kInstallFields` does.
    static base::Result<TranslatorTier> read(Json&& v) {
        return translator_tier_from_json(std::move(v));
    }
};
struct QualityWord : base::JsonCodec<SttQuality> {
    static base::Result<SttQuality> read(Json&& v) { return stt_quality_from_json(std::move(v)); }
};

// Entry order is the element order of the array form: `["theme", {"a": [1]}]` fills `key`, then
// `value`. Swapping entries would change what such requests mean, while the object form goes by
// key.
constexpr std::array<JsonField<UiSetParams>, 2> kUiSetFields{
    json_field<&UiSetParams::key>("key", kReq),
    json_field<&UiSetParams::value>("value", kReq),
};

constexpr std::array<JsonField<TranscribeStartParams>, 1> kTranscribeStartFields{
    json_field<&TranscribeStartParams::retry_failed>("retry_failed", kDef)};

constexpr std::array<JsonField<TranscribeRedoParams>, 1> kTranscribeRedoFields{
    json_field<&TranscribeRedoParams::id>("id", kReq)};

constexpr std::array<JsonField<TranscribeGetParams>, 1> kTranscribeGetFields{
    json_field<&TranscribeGetParams::id>("id", kReq)};

constexpr std::array<JsonField<TranscribeClearParams>, 1> kTranscribeClearFields{
    json_field<&TranscribeClearParams::remove_models>("remove_models", kDef)};

constexpr std::array<JsonField<MicLevelParams>, 2> kMicLevelFields{
    json_field<&MicLevelParams::id>("id", kReq),
    json_field<&MicLevelParams::level>("level", kReq),
};

// `model` has to stay last for `["cpu", "best"]` to work: the two required fields take positions 0
// and 1, and the missing third element leaves `model` empty.
constexpr std::array<JsonField<TranslatorInstallParams>, 3> kInstallFields{
    json_field<&TranslatorInstallParams::tier, TierWord>("tier", kReq),
    json_field<&TranslatorInstallParams::stt, QualityWord>("stt", kReq),
    json_field<&TranslatorInstallParams::model>("model", kDef),
};

constexpr std::array<JsonField<RemoveModelParams>, 1> kRemoveModelFields{
    json_field<&RemoveModelParams::id>("id", kReq)};

// Because `on` comes first, `[true]` sets it and leaves `dictate` false.
constexpr std::array<JsonField<TranslatorHoldParams>, 2> kHoldFields{
    json_field<&TranslatorHoldParams::on>("on", kReq),
    json_field<&TranslatorHoldParams::dictate>("dictate", kDef),
};

constexpr std::array<JsonField<TranslatorTextParams>, 1> kTextFields{
    json_field<&TranslatorTextParams::text>("text", kReq)};

}  // namespace

base::Result<Settings> decode_settings_param(Json params) {
    auto s = settings_from_json(std::move(params));
    // The settings reader knows nothing of requests, so its error is wrapped here; callers then
    // get the same error code and message prefix as from the other decoders.
    if (!s) return base::fail(invalid_params(s.error()));
    return s;
}

base::Result<UiSetParams> decode_ui_set_params(Json params) {
    return decode_p(std::move(params), kUiSetFields);
}

base::Result<TranscribeStartParams> decode_transcribe_start_params(Json params) {
    return decode_p(std::move(params), kTranscribeStartFields);
}

base::Result<TranscribeRedoParams> decode_transcribe_redo_params(Json params) {
    return decode_p(std::move(params), kTranscribeRedoFields);
}

base::Result<TranscribeGetParams> decode_transcribe_get_params(Json params) {
    return decode_p(std::move(params), kTranscribeGetFields);
}

base::Result<TranscribeClearParams> decode_transcribe_clear_params(Json params) {
    return decode_p(std::move(params), kTranscribeClearFields);
}

base::Result<MicLevelParams> decode_mic_level_params(Json params) {
    return decode_p(std::move(params), kMicLevelFields);
}

base::Result<TranslatorInstallParams> decode_translator_install_params(Json params) {
    return decode_p(std::move(params), kInstallFields);
}

base::Result<RemoveModelParams> decode_remove_model_params(Json params) {
    return decode_p(std::move(params), kRemoveModelFields);
}

base::Result<TranslatorHoldParams> decode_translator_hold_params(Json params) {
    return decode_p(std::move(params), kHoldFields);
}

base::Result<TranslatorTextParams> decode_translator_text_params(Json params) {
    return decode_p(std::move(params), kTextFields);
}

}  // namespace tulmo::core
