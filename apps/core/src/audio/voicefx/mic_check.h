#pragma once

// The verdicts on a recorded microphone check: what the voice effects measured
// becomes a list of verdict words, a suggested clean-up and a suggested boost
// of the microphone, which the voice-changer screen offers as a suggestion.

#include <string>
#include <vector>

#include "settings/clean_params.h"

namespace tulmo::core {

// What the voice effects measured in a microphone check.
struct MicCheckInput {
    float noise_db = 0.0f;   // room level between phrases, dBFS
    float speech_db = 0.0f;  // speech level, dBFS
    float snr_db = 0.0f;     // speech over noise, dB
    float peak_db = 0.0f;    // not used by the verdicts
    bool clipped = false;
    float f0_hz = 0.0f;   // fundamental; 0 or less when no pitch was found
    float low_db = 0.0f;  // band balances, dB
    float presence_db = 0.0f;
    float sibilance_db = 0.0f;
    float spread_db = 0.0f;    // loudness spread of the speech, dB
    float speech_secs = 0.0f;  // seconds of speech found
};

struct MicCheckResult {
    // Verdict words in the order found: "little_speech", "quiet_room", "noisy",
    // "boomy", "thin", "dull", "sibilant", "clipping", "quiet_mic", "good".
    std::vector<std::string> notes;
    CleanParams clean;     // the suggested clean-up, passed through clamp_clean_params
    float gain_db = 0.0f;  // suggested microphone boost; 0 for none
};

// The verdicts and suggestions for one check. A pure computation; never fails.
MicCheckResult analyze_mic_check(const MicCheckInput& x);

}  // namespace tulmo::core
