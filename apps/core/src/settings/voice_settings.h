#pragma once

// VoiceSettings: the voice changer and microphone clean-up part of the
// settings (the key `voice`). Reading checks JSON kinds only; the record is
// validated and corrected when settings are applied
// (audio/voicefx/validate.h).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "engine/voice/presets.h"

#include "settings/clean_params.h"
#include "settings/custom_voice.h"
#include "settings/voice_params.h"

namespace tulmo::core {

using engine::recommended_clean_params;

struct VoiceSettings {
    bool enabled = false;
    // A missing `clean` takes the recommended values, read afresh for every
    // default record; missing keys inside a given `clean` take neutral ones.
    CleanParams clean = recommended_clean_params();
    std::optional<std::string> clean_profile = std::string("builtin:studio");
    std::vector<CustomCleanProfile> clean_profiles;
    std::optional<std::string> effect;
    std::map<std::string, VoiceParams> overrides;  // bare built-in preset id -> parameters
    std::vector<CustomVoice> custom;
    bool monitor = false;
    float monitor_volume = 0.8f;
    std::optional<std::string> toggle_hotkey;
    std::map<std::string, std::string> hotkeys;  // voice effect id -> hotkey text
    AiVoiceMap ai;
    bool ai_clean = false;

    bool operator==(const VoiceSettings&) const = default;
};

VoiceSettings default_voice_settings();

// The reader of the key `voice`: an object by key or an array of up to 13
// positions; errors name "struct VoiceSettings".
base::Result<VoiceSettings> read_voice_settings(base::Json v);
// The text form: the thirteen keys in declaration order.
void write_voice_settings(base::JsonWriter& w, const VoiceSettings& s);
// The value form, keys in byte order.
base::Json voice_settings_to_json(const VoiceSettings& s);
// Inserts the key "voice" with the record's value form.
void put_voice_field(base::Json& object, const VoiceSettings& s);

}  // namespace tulmo::core

TULMO_JSON_RECORD_CODEC(tulmo::core::VoiceSettings, tulmo::core::read_voice_settings,
                        tulmo::core::write_voice_settings, tulmo::core::voice_settings_to_json);
