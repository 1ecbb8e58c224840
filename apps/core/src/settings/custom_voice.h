#pragma once

// The user's saved voices and saved clean profiles. Every field must be given
// when read; names, identifiers, tints and glyphs are checked and corrected
// only when settings are applied (audio/voicefx/validate.h).

#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"

#include "settings/clean_params.h"
#include "settings/voice_params.h"

namespace tulmo::core {

struct CustomVoice {
    std::string id;
    std::string name;
    std::string tint;
    std::string glyph;
    VoiceParams params;

    bool operator==(const CustomVoice&) const = default;
};

struct CustomCleanProfile {
    std::string id;
    std::string name;
    CleanParams params;

    bool operator==(const CustomCleanProfile&) const = default;
};

base::Result<CustomVoice> custom_voice_from_json(base::Json v);
void write_custom_voice(base::JsonWriter& w, const CustomVoice& c);
base::Json custom_voice_to_json(const CustomVoice& c);

base::Result<CustomCleanProfile> custom_clean_profile_from_json(base::Json v);
void write_custom_clean_profile(base::JsonWriter& w, const CustomCleanProfile& c);
base::Json custom_clean_profile_to_json(const CustomCleanProfile& c);

// The voice settings keys `custom` and `clean_profiles`: an array of records.
base::Result<std::vector<CustomVoice>> read_custom_voices(base::Json v);
base::Result<std::vector<CustomCleanProfile>> read_custom_clean_profiles(base::Json v);

}  // namespace tulmo::core

TULMO_JSON_RECORD_CODEC(tulmo::core::CustomVoice, tulmo::core::custom_voice_from_json,
                        tulmo::core::write_custom_voice, tulmo::core::custom_voice_to_json);
TULMO_JSON_RECORD_CODEC(tulmo::core::CustomCleanProfile,
                        tulmo::core::custom_clean_profile_from_json,
                        tulmo::core::write_custom_clean_profile,
                        tulmo::core::custom_clean_profile_to_json);
