// The layer methods of the sound editor and the waveform of a sound.

#include <utility>

#include "base/json_read.h"

#include "controller/controller.h"
#include "controller/layers_ops.h"
#include "ipc/dispatch.h"
#include "protocol/params_edit.h"
#include "protocol/params_sounds.h"
#include "store/records.h"

namespace tulmo::core {

namespace {

MethodOutcome refused(const CommandError& e) { return std::unexpected(command_error_to_rpc(e)); }
MethodOutcome bad_params(const base::Error& e) { return std::unexpected(rpc_error_from(e)); }

// Starts as an explicit array so that an empty list goes out as [], where a default JSON value
// would be null.
base::Json peaks_to_json(const std::vector<float>& peaks) {
    base::Json out = base::Json::array();
    for (float p : peaks) out.push_back(base::json_float_value(p));
    return out;
}

// The lock is taken after decoding and held until the reply is built, so computing the peaks keeps
// other users of the Controller waiting.
MethodOutcome sounds_peaks(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_peaks_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    // The default replaces only an absent count; a count that was sent and decoded is passed on as
    // it is.
    auto peaks = sound_peaks(c, p->id, p->buckets.value_or(kDefaultPeakBuckets));
    if (!peaks) return refused(peaks.error());
    return base::Json{{"duration_ms", base::json_float_value(peaks->duration_ms)},
                      {"peaks", peaks_to_json(peaks->peaks)}};
}

// A failed lookup is answered with the command's error, so a caller can tell it from a sound whose
// list is empty.
MethodOutcome sounds_layers(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_sound_layers_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    auto layers = list_sound_layers(c, p->id);
    if (!layers) return refused(layers.error());
    return layer_list_to_json(*layers);
}

// set_layer_mix gets the handle without a guard, so the lock must not be held here. The reply is
// the sound it returns, which spares the caller a second request.
MethodOutcome sounds_layer_mix(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_layer_mix_params(std::move(params));
    if (!p) return bad_params(p.error());
    auto sound = set_layer_mix(state, p->id, p->idx, p->gain_db, p->muted);
    if (!sound) return refused(sound.error());
    return sound_to_json(*sound);
}

MethodOutcome sounds_layer_peaks(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_layer_peaks_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    // No default is applied to the bucket count at this point, unlike in sounds_peaks.
    auto peaks = layer_peaks(c, p->id, p->idx, p->buckets);
    if (!peaks) return refused(peaks.error());
    return base::Json{{"peaks", peaks_to_json(*peaks)}};
}

// Also called without the lock. The reply describes the sound that the export returned, not the
// layer's source.
MethodOutcome sounds_layer_export(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_layer_export_params(std::move(params));
    if (!p) return bad_params(p.error());
    auto sound = export_layer_as_sound(state, p->id, p->idx);
    if (!sound) return refused(sound.error());
    return sound_to_json(*sound);
}

}  // namespace

// The editor's table uses the same "sounds." prefix, so a new name has to be unique across both.
std::span<const MethodRow> layer_methods() {
    static constexpr MethodRow rows[] = {
        {"sounds.peaks", sounds_peaks},
        {"sounds.layers", sounds_layers},
        {"sounds.layer_mix", sounds_layer_mix},
        {"sounds.layer_peaks", sounds_layer_peaks},
        {"sounds.layer_export", sounds_layer_export},
    };
    return rows;
}

}  // namespace tulmo::core
