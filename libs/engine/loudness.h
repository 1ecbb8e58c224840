#pragma once

// Two measurements: the loudness and true peak of a decoded sound (EBU R 128,
// through libebur128), which the library stores with every sound and the play
// path turns into a gain; and the verdicts on a recorded microphone check,
// with the clean-up and boost it suggests.

#include <string>
#include <vector>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/voice/clean_params.h"

namespace tulmo::engine {

struct LoudnessResult {
    double lufs = 0.0;       // gated integrated loudness; −∞ when no block passes the gates
    double true_peak = 0.0;  // linear, 1.0 = full scale; never below the sample peak
};

// Integrated loudness and true peak over all frames (a trailing partial frame
// is ignored). A sound shorter than one 400 ms gating block is padded with
// silence to that length, so it still gives a block. Errors name the failing
// step over the meter's own error; the loudness query fails as "entegre ses
// yüksekliği", the peak query as "gerçek tepe". Runs on the caller's thread.
base::Result<LoudnessResult> measure_loudness(const DecodedAudio& audio);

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
    CleanParams clean;     // the suggested clean-up, already clamped
    float gain_db = 0.0f;  // suggested microphone boost; 0 for none
};

// The verdicts and suggestions for one check. A pure computation; never fails.
MicCheckResult analyze_mic_check(const MicCheckInput& x);

}  // namespace tulmo::engine
