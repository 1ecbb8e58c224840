#pragma once

// The layers of a sound (the separate tracks a recording keeps beside its
// mixed file): their list, the waveform of the sound and of one layer, a
// layer's level and mute with the re-mix they cause, and one layer added to
// the library as a sound of its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "controller/controller.h"
#include "store/records.h"

namespace tulmo::core {

// Peak buckets asked for are clamped to this many (0 counts as 1).
inline constexpr std::size_t kMaxPeakBuckets = 4800;
std::size_t clamp_peak_buckets(std::size_t requested);

// The sound's layers in idx order (Internal, NotFound).
CommandResult<std::vector<Layer>> list_sound_layers(ControllerGuard& c, std::int64_t sound_id);

struct SoundPeaks {
    double duration_ms = 0;
    std::vector<float> peaks;
};
// The envelope of the sound's clip (its stored effects applied), from the
// cache or freshly made.
CommandResult<SoundPeaks> sound_peaks(ControllerGuard& c, std::int64_t sound_id,
                                      std::size_t buckets);
// The envelope of one layer file, decoded under the lock.
CommandResult<std::vector<float>> layer_peaks(ControllerGuard& c, std::int64_t sound_id,
                                              std::int64_t idx, std::size_t buckets);

// Stores the layer's level and mute, re-mixes the layers into the sound's
// file under its EditGuard and publishes library_changed. The sound.
CommandResult<Sound> set_layer_mix(const ControllerHandle& state, std::int64_t sound_id,
                                   std::int64_t idx, double gain_db, bool muted);

// Imports the layer's file as a new sound named "<name> (mikrofon)" or
// "<name> (kulaklık)". The new sound.
CommandResult<Sound> export_layer_as_sound(const ControllerHandle& state, std::int64_t sound_id,
                                           std::int64_t idx);

// The name of a sound record, the rest dropped.
std::string take_exported_sound(Sound&& sound);
// Failed "katman eklenemedi".
CommandError layer_add_failed_error();

}  // namespace tulmo::core
