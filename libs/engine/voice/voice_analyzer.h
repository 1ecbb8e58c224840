#pragma once

// The measuring block of a voice analysis: fed the raw microphone signal
// (before the voice chain), it tells room noise from speech by the light
// suppressor's speech probability per 10 ms frame and gathers levels, peaks,
// clipping, the typical pitch and the balance of four bands against the mid
// band. Exists only at 48000 Hz.
//
// Threads: created (allocates) and finished (frees) at the two ends of an
// analysis; `feed_voice_analyzer` runs on the microphone thread and allocates
// nothing during the first 10 s (1000 frames are reserved per list).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/voice/biquad.h"
#include "engine/voice/light_suppressor.h"
#include "engine/voice/pitch_tracker.h"

namespace tulmo::engine {

struct VoiceAnalysisValues {
    float noise_db = -90.0f;
    float speech_db = -90.0f;
    float snr_db = 0.0f;
    float peak_db = -90.0f;
    std::uint32_t clipped = 0;
    float f0_hz = 0.0f;
    float low_db = 0.0f;
    float presence_db = 0.0f;
    float sibilance_db = 0.0f;
    float spread_db = 0.0f;
    float speech_secs = 0.0f;

    bool operator==(const VoiceAnalysisValues&) const = default;
};

struct VoiceAnalyzer {
    std::unique_ptr<LightSuppressor> detector;
    std::array<float, 480> frame{};
    std::array<float, 480> detector_out{};
    std::uint64_t position = 0;
    PitchTracker tracker;
    std::array<Biquad, 8> bands{};  // high-pass, low-pass per band
    std::array<double, 5> frame_energy{};
    std::array<double, 5> speech_energy{};
    std::uint64_t speech_samples = 0;
    std::vector<float> speech_levels, noise_levels, f0s;
    std::uint64_t samples = 0;
    float rate = 48000.0f;
    float peak = 0.0f;
    std::uint32_t clipped = 0;
};

// None unless `rate` is exactly 48000.
std::unique_ptr<VoiceAnalyzer> new_voice_analyzer(std::uint32_t rate);
void feed_voice_analyzer(VoiceAnalyzer& a, std::span<const float> block);
VoiceAnalysisValues finish_voice_analysis(std::unique_ptr<VoiceAnalyzer> a);

}  // namespace tulmo::engine
