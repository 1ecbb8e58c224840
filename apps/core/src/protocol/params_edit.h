#pragma once

// Parameter records of the effect, edit-history, layer, recording and
// Soundpad-import methods. Layer indexes are the `idx` of the sound's layer
// list (signed 64-bit); gains are decibels. Optional fields reach the
// operation as absent.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

#include "protocol/effects_json.h"
#include "protocol/enums.h"
#include "protocol/params_sounds.h"

namespace tulmo::core {

// library.import_spl: the sound list (checked as a local path by the dispatcher).
struct ImportSplParams {
    std::filesystem::path path;
    bool operator==(const ImportSplParams&) const = default;
};
base::Result<ImportSplParams> decode_import_spl_params(base::Json params);

// sounds.preview_effects: absent range, the whole sound; absent layer, the mix.
struct PreviewEffectsParams {
    std::int64_t id = 0;
    std::optional<TimeRange> range;
    Effects effects;
    std::optional<std::int64_t> layer;
    bool operator==(const PreviewEffectsParams&) const = default;
};
base::Result<PreviewEffectsParams> decode_preview_effects_params(base::Json params);

// sounds.apply_effects: `mode` may be absent here (unlike sounds.trim).
struct ApplyEffectsParams {
    std::int64_t id = 0;
    std::optional<TimeRange> range;
    Effects effects;
    std::optional<SaveMode> mode;
    std::optional<std::string> name;
    std::optional<std::int64_t> layer;
    bool operator==(const ApplyEffectsParams&) const = default;
};
base::Result<ApplyEffectsParams> decode_apply_effects_params(base::Json params);

// sounds.layers.
struct SoundLayersParams {
    std::int64_t id = 0;
    bool operator==(const SoundLayersParams&) const = default;
};
base::Result<SoundLayersParams> decode_sound_layers_params(base::Json params);

// sounds.layer_mix: a layer's gain and mute; limits are the layer code's.
struct LayerMixParams {
    std::int64_t id = 0;
    std::int64_t idx = 0;
    double gain_db = 0.0;
    bool muted = false;
    bool operator==(const LayerMixParams&) const = default;
};
base::Result<LayerMixParams> decode_layer_mix_params(base::Json params);

// sounds.layer_export: one layer saved as a sound of its own.
struct LayerExportParams {
    std::int64_t id = 0;
    std::int64_t idx = 0;
    bool operator==(const LayerExportParams&) const = default;
};
base::Result<LayerExportParams> decode_layer_export_params(base::Json params);

// sounds.layer_peaks: `buckets` is required here.
struct LayerPeaksParams {
    std::int64_t id = 0;
    std::int64_t idx = 0;
    std::size_t buckets = 0;
    bool operator==(const LayerPeaksParams&) const = default;
};
base::Result<LayerPeaksParams> decode_layer_peaks_params(base::Json params);

// sounds.edit_undo and sounds.edit_redo.
struct EditStepParams {
    std::int64_t id = 0;
    bool operator==(const EditStepParams&) const = default;
};
base::Result<EditStepParams> decode_edit_step_params(base::Json params);

// sounds.edit_end.
struct EditEndParams {
    std::int64_t id = 0;
    bool operator==(const EditEndParams&) const = default;
};
base::Result<EditEndParams> decode_edit_end_params(base::Json params);

// record.save: present `grab_secs`, the last seconds of the kept-back capture
// instead of the running recording.
struct RecordSaveParams {
    std::optional<std::string> name;
    std::optional<std::int64_t> category_id;
    std::optional<std::uint32_t> grab_secs;
    bool operator==(const RecordSaveParams&) const = default;
};
base::Result<RecordSaveParams> decode_record_save_params(base::Json params);

}  // namespace tulmo::core
