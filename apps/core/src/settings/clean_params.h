#pragma once

// CleanParams: how the microphone voice is cleaned up before any voice effect.
// Its default is the neutral record (what a document leaves out); the
// recommended values of a new settings record come from the first built-in
// clean profile (audio/voicefx/presets.h). Reading does not clamp; the clamp is
// applied when settings are applied.

#include <array>
#include <string_view>

#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"

#include "settings/enums.h"

namespace tulmo::core {

// Five equaliser gains in dB, lowest band first (100, 350, 1200, 3500, 9000 Hz).
using EqGains = std::array<float, 5>;

struct CleanParams {
    float denoise = 0.0f;
    CleanEngine engine = CleanEngine::Ai;
    bool voice_gate = false;
    float voice_gate_sensitivity = 0.5f;
    float gate_db = -90.0f;
    float low_cut_hz = 0.0f;
    float body = 0.0f;
    float clarity = 0.0f;
    float leveler = 0.0f;
    float preserve = 0.0f;
    float warmth = 0.0f;
    float deesser = 0.0f;
    EqGains eq{};
    float gate_depth = 1.0f;

    bool operator==(const CleanParams&) const = default;
};

// Reads an object by key or an array of up to 14 positions; missing keys take
// the neutral values. Errors name "struct CleanParams".
base::Result<CleanParams> clean_params_from_json(base::Json v);
// The text form: all fourteen keys in declaration order.
void write_clean_params(base::JsonWriter& w, const CleanParams& p);
// Appends `key`, a colon and the record, as a member of an object being written.
void write_clean_params_json(base::JsonWriter& w, std::string_view key, const CleanParams& p);
// The value form: the fourteen keys in byte order, floats widened.
base::Json clean_params_to_json(const CleanParams& p);

}  // namespace tulmo::core

TULMO_JSON_RECORD_CODEC(tulmo::core::CleanParams, tulmo::core::clean_params_from_json,
                        tulmo::core::write_clean_params, tulmo::core::clean_params_to_json);
