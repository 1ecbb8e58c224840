#pragma once

// The loudness and true peak of a decoded sound (EBU R 128, through
// libebur128): the library stores both with every sound and the play path
// turns them into the gain that brings the sound to the user's target.

#include "base/error.h"
#include "engine/audio.h"

namespace tulmo::engine {

struct LoudnessResult {
    double lufs = 0.0;       // gated integrated loudness; −∞ when no block passes the gates
    double true_peak = 0.0;  // linear, 1.0 = full scale; never below the sample peak
};

// Integrated loudness and true peak over all frames (a trailing partial frame
// is ignored). A sound shorter than one 400 ms gating block is padded with
// silence to that length, so it still gives a block. Errors name the failing
// step over the meter's own error; the loudness query fails as "entegre ses
// yüksekliği". Runs on the caller's thread.
base::Result<LoudnessResult> measure_loudness(const DecodedAudio& audio);

}  // namespace tulmo::engine
