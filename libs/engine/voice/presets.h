#pragma once

// The built-in voice effect presets and microphone clean profiles: fixed
// tables, not stored in the settings. Settings name a preset as "builtin:" plus
// its id, and a clean profile the same way.

#include <string_view>
#include <vector>

#include "engine/voice/params.h"

namespace tulmo::engine {

struct VoicePreset {
    std::string_view id;     // lowercase, used after "builtin:"
    std::string_view group;  // "clean", "pitch", "fun", "fx" or "space"
    std::string_view tint;   // colour word of the preset tile
    std::string_view glyph;  // icon word of the preset tile
    VoiceParams params;
};

struct CleanProfile {
    std::string_view id;  // "studio", "broadcast", "natural" or "light"
    CleanParams params;
};

// The 22 presets, in their fixed order; a new list each call.
std::vector<VoicePreset> builtin_voice_presets();
// The 4 clean profiles studio, broadcast, natural, light; a new list each call.
std::vector<CleanProfile> builtin_clean_profiles();
// The first clean profile's values (studio), or the neutral record when the
// table is empty.
CleanParams recommended_clean_params();

}  // namespace tulmo::engine
