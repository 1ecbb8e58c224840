/*
 * Turns the JSON parameters of the effect, layer, edit-step, recording and import requests into
 * typed records. Each record has a constexpr table that ties a member to its JSON key and says
 * whether the key is needed, and the public functions pass that table with the moved document to
 * decode_p, which yields the record or an error. The tables are the whole definition of the
 * format, so a change there changes what clients may send. Entry order matters too, because
 * parameters may also arrive as an array and are then matched by position.
 */
#include "protocol/params_edit.h"

#include <array>

#include "protocol/params.h"

namespace tulmo::core {
namespace {

using base::FieldNeed;
using base::Json;
using base::json_field;
using base::JsonField;

constexpr FieldNeed kReq = FieldNeed::Required;
// A key that is absent or null leaves the std::optional member empty. In an array the position
// must still be written, as null.
constexpr FieldNeed kOpt = FieldNeed::Optional;

constexpr std::array<JsonField<ImportSplParams>, 1> kImportSplFields{
    json_field<&ImportSplParams::path>("path", kReq)};

// As an array this is id, range, effects, layer, so [5, null, {...}, null] asks for the whole of
// sound 5 without choosing a layer.
constexpr std::array<JsonField<PreviewEffectsParams>, 4> kPreviewFields{
    json_field<&PreviewEffectsParams::id>("id", kReq),
    json_field<&PreviewEffectsParams::range>("range", kOpt),
    json_field<&PreviewEffectsParams::effects>("effects", kReq),
    json_field<&PreviewEffectsParams::layer>("layer", kOpt),
};

// The fourth position is mode here but layer in the preview table, so an array cannot be passed
// unchanged from one request to the other.
constexpr std::array<JsonField<ApplyEffectsParams>, 6> kApplyFields{
    json_field<&ApplyEffectsParams::id>("id", kReq),
    json_field<&ApplyEffectsParams::range>("range", kOpt),
    json_field<&ApplyEffectsParams::effects>("effects", kReq),
    json_field<&ApplyEffectsParams::mode>("mode", kOpt),
    json_field<&ApplyEffectsParams::name>("name", kOpt),
    json_field<&ApplyEffectsParams::layer>("layer", kOpt),
};

constexpr std::array<JsonField<SoundLayersParams>, 1> kLayersFields{
    json_field<&SoundLayersParams::id>("id", kReq)};

// All four are required, so a client cannot change the gain alone: it has to send the mute state
// with it.
constexpr std::array<JsonField<LayerMixParams>, 4> kLayerMixFields{
    json_field<&LayerMixParams::id>("id", kReq),
    json_field<&LayerMixParams::idx>("idx", kReq),
    json_field<&LayerMixParams::gain_db>("gain_db", kReq),
    json_field<&LayerMixParams::muted>("muted", kReq),
};

constexpr std::array<JsonField<LayerExportParams>, 2> kLayerExportFields{
    json_field<&LayerExportParams::id>("id", kReq),
    json_field<&LayerExportParams::idx>("idx", kReq),
};

// The buckets entry names its reader, base::JsonUsize, because the member is a std::size_t; the
// other entries leave that choice to json_field.
constexpr std::array<JsonField<LayerPeaksParams>, 3> kLayerPeaksFields{
    json_field<&LayerPeaksParams::id>("id", kReq),
    json_field<&LayerPeaksParams::idx>("idx", kReq),
    json_field<&LayerPeaksParams::buckets, base::JsonUsize>("buckets", kReq),
};

constexpr std::array<JsonField<EditStepParams>, 1> kEditStepFields{
    json_field<&EditStepParams::id>("id", kReq)};

constexpr std::array<JsonField<EditEndParams>, 1> kEditEndFields{
    json_field<&EditEndParams::id>("id", kReq)};

// With nothing required, {} decodes to an empty record, yet [] fails because an array needs all
// three positions.
constexpr std::array<JsonField<RecordSaveParams>, 3> kRecordSaveFields{
    json_field<&RecordSaveParams::name>("name", kOpt),
    json_field<&RecordSaveParams::category_id>("category_id", kOpt),
    json_field<&RecordSaveParams::grab_secs>("grab_secs", kOpt),
};

}  // namespace

// The document is taken by value and moved on, so a caller that still needs it must pass a copy.
base::Result<ImportSplParams> decode_import_spl_params(Json params) {
    return decode_p(std::move(params), kImportSplFields);
}

base::Result<PreviewEffectsParams> decode_preview_effects_params(Json params) {
    return decode_p(std::move(params), kPreviewFields);
}

base::Result<ApplyEffectsParams> decode_apply_effects_params(Json params) {
    return decode_p(std::move(params), kApplyFields);
}

base::Result<SoundLayersParams> decode_sound_layers_params(Json params) {
    return decode_p(std::move(params), kLayersFields);
}

// No range check on idx or gain_db is made here; a decoded record only proves that the types fit.
base::Result<LayerMixParams> decode_layer_mix_params(Json params) {
    return decode_p(std::move(params), kLayerMixFields);
}

base::Result<LayerExportParams> decode_layer_export_params(Json params) {
    return decode_p(std::move(params), kLayerExportFields);
}

base::Result<LayerPeaksParams> decode_layer_peaks_params(Json params) {
    return decode_p(std::move(params), kLayerPeaksFields);
}

base::Result<EditStepParams> decode_edit_step_params(Json params) {
    return decode_p(std::move(params), kEditStepFields);
}

base::Result<EditEndParams> decode_edit_end_params(Json params) {
    return decode_p(std::move(params), kEditEndFields);
}

base::Result<RecordSaveParams> decode_record_save_params(Json params) {
    return decode_p(std::move(params), kRecordSaveFields);
}

}  // namespace tulmo::core
