#pragma once

// The voice changer's records that the microphone route reads: the copy of
// the voice settings the route runs with, the meter, and the state byte the
// route publishes. The voice chain itself is built later; until then the
// route runs the voice unchanged (see mic_voice.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The last meter reading of the voice chain.
struct VoiceMeter {
    std::uint64_t ai_misses = 0;
    float in_db = 0, out_db = 0, pitch_hz = 0, comp_db = 0, speech = 0, latency_ms = 0, own_hz = 0;
    std::uint32_t ai_overloads = 0;
    bool gate_open = false, ai_active = false;
};

// The voice-changer state byte (written by the route).
enum class VoiceChangerState : std::uint8_t {
    Off = 0,          // the microphone signal is not wanted
    Active = 1,       // the processed voice replaces the microphone
    NeedsUpdate = 2,  // wanted, but the component delivers no tap
    Waiting = 3,      // wanted, waiting for the component or its first samples
    NoApo = 4,        // wanted, no feed section
    Preview = 5,      // tapped and processed for meters and monitoring only
};

// "off", "active", "needs_update", "waiting", "no_apo", "preview"; a byte
// outside 0..5 reads as "off".
std::string_view voice_changer_state_text(std::uint8_t state);

}  // namespace tulmo::core
