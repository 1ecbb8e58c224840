#pragma once

// The voice changer's records that the microphone route reads: the copy of
// the voice settings the route runs with, the meter, and the state byte the
// route publishes. This build runs the voice unchanged (see mic_voice.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/audio_records.h"
#include "settings/clean_params.h"
#include "settings/voice_params.h"

namespace tulmo::core {

// The voice settings as the route runs them.
struct VoiceChainSettings {
    bool enabled = false;                 // the voice changer is on
    bool clean_on = false;                // microphone clean-up is on
    CleanParams clean{};                  // its parameters
    std::optional<std::string> ai_voice;  // the AI voice selected, if any
    VoiceParams effect{};                 // the effect parameters
    bool monitor = false;                 // monitor-own-voice

    bool operator==(const VoiceChainSettings&) const = default;
};

// Whether the chain changes the voice: on, and clean-up on, an AI voice
// selected, or a clean-up or effect record that is not neutral.
bool voice_active(const VoiceChainSettings& s);

// "off", "active", "needs_update", "waiting", "no_apo", "preview"; a byte
// outside 0..5 reads as "off".
std::string_view voice_changer_state_text(std::uint8_t state);

}  // namespace tulmo::core
