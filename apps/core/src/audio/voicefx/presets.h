#pragma once

// The built-in voice effect presets and microphone clean profiles: fixed
// tables, not stored in the settings. Settings name a preset as "builtin:" plus
// its id, and a clean profile the same way.

#include <array>
#include <string_view>
#include <vector>

#include "base/json.h"

#include "settings/clean_params.h"
#include "settings/voice_params.h"

namespace tulmo::core {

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

// Centre frequencies of the five equaliser bands, lowest first.
inline constexpr std::array<float, 5> kEqFreqs{100.0f, 350.0f, 1200.0f, 3500.0f, 9000.0f};

// The 22 presets, in their fixed order; a new list each call.
std::vector<VoicePreset> builtin_voice_presets();
// The 4 clean profiles studio, broadcast, natural, light; a new list each call.
std::vector<CleanProfile> builtin_clean_profiles();
// The first clean profile's values (studio), or the neutral record when the
// table is empty.
CleanParams recommended_clean_params();
// True when the clean-up would leave the microphone signal unchanged;
// `preserve`, `voice_gate_sensitivity`, `gate_depth` and `engine` do not count,
// and a NaN in a tested field makes the record not neutral.
bool is_neutral_voice(const CleanParams& p);

// {"id", "group", "tint", "glyph", "params"} and {"id", "params"}.
base::Json voice_preset_to_json(const VoicePreset& p);
base::Json clean_profile_to_json(const CleanProfile& p);

}  // namespace tulmo::core
