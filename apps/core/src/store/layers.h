#pragma once

// The separate tracks of a saved recording (its layers): the layer folder and
// its files, the loading of every layer into one format and length, and their
// mix with per-layer gain and mute under a peak limiter.
//
// Layer rows can come from anywhere (a restored backup may name any path of
// another machine), so nothing here ever writes a file that is not a layer
// file: an existing regular file inside the data folder's "layers" folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/edit.h"
#include "engine/effects.h"

#include "store/records.h"

namespace tulmo::core {

// <data>/layers/<sound id>-<ms>, or with "-1" .. "-99" when that is taken.
base::Result<std::filesystem::path> new_layer_folder(std::int64_t sound_id);

// Writes output.wav and mic.wav into the folder; the two layers, output first.
base::Result<std::vector<Layer>> write_recording_layers(const std::filesystem::path& folder,
                                                        const engine::DecodedAudio& output,
                                                        const engine::DecodedAudio& mic);

// Every layer decoded, made stereo at the first layer's rate and padded with
// silence to the longest, in list order.
base::Result<std::vector<engine::DecodedAudio>> load_layers(const std::vector<Layer>& layers);

// 0 when muted, else 10^(gain_db / 20) in 32-bit floats.
float db_to_gain(double gain_db, bool muted);

// The gained sum of the buffers under the peak limiter; stereo at the first
// buffer's rate. Never fails.
engine::DecodedAudio sum_layers(const std::vector<Layer>& layers,
                                const std::vector<engine::DecodedAudio>& buffers);

base::Result<engine::DecodedAudio> mix_layers(const std::vector<Layer>& layers);

// The mix with the effects rendered into the layer whose idx is `layer`
// (every layer when absent), over `range` (the whole sound when absent).
// Nothing is written.
base::Result<engine::DecodedAudio> mix_layers_with_effects(const std::vector<Layer>& layers,
                                                           std::optional<std::int64_t> layer,
                                                           std::optional<engine::TimeRange> range,
                                                           const engine::Effects& effects);

// Trims every layer to the kept ranges (5 ms edge fades) and rewrites every
// layer file. All trims are computed, and every file checked, before the
// first file is written.
base::Status trim_layers(const std::vector<Layer>& layers,
                         const std::vector<engine::TimeRange>& keep);

// Renders the effects into the chosen layer files (every one when `layer` is
// absent; none, successfully, when no layer has that idx), one after another.
base::Status apply_effects_to_layers(const std::vector<Layer>& layers,
                                     std::optional<std::int64_t> layer,
                                     std::optional<engine::TimeRange> range,
                                     const engine::Effects& effects);

// Writes the audio over a layer file through "<name>.tulmo-tmp.wav" and a
// rename, so the file is always either the old or the new one. Refuses a path
// that is not a layer file.
base::Status replace_layer_file(const engine::DecodedAudio& audio,
                                const std::filesystem::path& path);

// "katman dosyası katman klasöründe değil: {}" for a path that is not a
// layer file.
base::Status check_layer_file(const std::filesystem::path& path);

}  // namespace tulmo::core
