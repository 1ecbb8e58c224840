#pragma once

// Helpers of the microphone route's tests, over the audio threads' shared
// ones.

#include "engine/mixer.h"

#include "audio/testing/audio_test_support.h"

namespace tulmo::core::testing {

inline engine::PlayParams to_mic() {
    engine::PlayParams p;
    p.to_mic = true;
    return p;
}

}  // namespace tulmo::core::testing
