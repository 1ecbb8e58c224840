#pragma once

// The voice changer's records that the microphone route reads: the copy of
// the voice settings the route runs with, the meter, and the state byte the
// route publishes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/voice/params.h"

#include "protocol/audio_records.h"
#include "settings/clean_params.h"
#include "settings/voice_params.h"

namespace tulmo::core {

// The AI voice the user selected: the voice's index in the model, the pitch
// shift in semitones (none: automatic), the formant shift and the
// expressiveness.
struct AiVoiceSelection {
    std::uint64_t speaker = 0;
    std::optional<float> pitch;
    float formant = 0.0f;
    float expressiveness = 1.0f;

    bool operator==(const AiVoiceSelection&) const = default;
};

// The voice-changer settings as the microphone thread runs them: the effect
// parameters (none when no effect or an AI voice is selected), the AI voice,
// the clean-up, the monitor volume and the two switches. Its default is the
// start-up value: clean-up neutral with the light engine.
struct VoiceFxSnapshot {
    std::optional<VoiceParams> params;
    std::optional<AiVoiceSelection> ai;
    CleanParams clean = neutral_snapshot_clean();
    float monitor_volume = 0.0f;
    bool enabled = false;
    bool monitor = false;

    static CleanParams neutral_snapshot_clean() {
        CleanParams c;
        c.engine = engine::CleanEngine::Light;
        return c;
    }
    // Field by field, so a NaN anywhere makes two snapshots differ.
    bool operator==(const VoiceFxSnapshot&) const = default;
};

// Whether the chain changes the voice: on, and not (no effect parameters, no
// AI voice and a neutral clean-up).
bool voice_active(const VoiceFxSnapshot& s);

// "off", "active", "needs_update", "waiting", "no_apo", "preview"; a byte
// outside 0..5 reads as "off".
std::string_view voice_changer_state_text(std::uint8_t state);

}  // namespace tulmo::core
