#pragma once

// VoiceParams: the 35 parameters of one voice effect; AiVoiceSettings: the
// user's three adjustments of one voice of the AI voice model. Reading does not
// clamp; the clamps (audio/voicefx/clamp.h) run when settings are applied.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "engine/voice/params.h"

#include "settings/clean_params.h"

namespace tulmo::core {

using engine::VoiceParams;

struct AiVoiceSettings {
    std::optional<float> pitch;  // semitones; absent = automatic
    float formant = 0.0f;
    float expressiveness = 1.0f;

    bool operator==(const AiVoiceSettings&) const = default;
};

// Map from AI speaker index text to adjustments, ordered by key.
using AiVoiceMap = std::map<std::string, AiVoiceSettings>;

// Object by key or array of up to 35 positions; missing keys take the defaults.
base::Result<VoiceParams> voice_params_from_json(base::Json v);
void write_voice_params(base::JsonWriter& w, const VoiceParams& p);
// Appends the record as an object with all 35 keys in declaration order.
void write_voice_params_json(base::JsonWriter& w, const VoiceParams& p);
base::Json voice_params_to_json(const VoiceParams& p);
// Inserts the key "params" with the record's value form.
void put_voice_params_field(base::Json& object, const VoiceParams& p);

base::Result<AiVoiceSettings> ai_voice_settings_from_json(base::Json v);
void write_ai_voice_settings(base::JsonWriter& w, const AiVoiceSettings& s);
base::Json ai_voice_settings_to_json(const AiVoiceSettings& s);
// The voice settings key `ai`: an object whose members are AiVoiceSettings,
// keys taken unchanged.
base::Result<AiVoiceMap> ai_voice_map_from_json(base::Json v);

}  // namespace tulmo::core

TULMO_JSON_RECORD_CODEC(tulmo::core::VoiceParams, tulmo::core::voice_params_from_json,
                        tulmo::core::write_voice_params, tulmo::core::voice_params_to_json);
TULMO_JSON_RECORD_CODEC(tulmo::core::AiVoiceSettings, tulmo::core::ai_voice_settings_from_json,
                        tulmo::core::write_ai_voice_settings,
                        tulmo::core::ai_voice_settings_to_json);
