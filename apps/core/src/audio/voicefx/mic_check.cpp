/*
 * Grades measured microphone levels against fixed thresholds and builds one suggestion from them.
 * Each measurement picks its own clean-up values and may add a verdict word, so the order of the
 * blocks is the order of the words. The boost comes last because clipping or too little speech
 * rules it out. The assembled settings then pass through clamp_clean_params, while the boost is
 * bounded here.
 */
#include "audio/voicefx/mic_check.h"

#include <algorithm>
#include <cmath>

#include "audio/voicefx/clamp.h"

namespace tulmo::core {

MicCheckResult analyze_mic_check(const MicCheckInput& x) {
    MicCheckResult r;
    auto& notes = r.notes;
    if (x.speech_secs < 2.0f) notes.emplace_back("little_speech");

    float denoise, preserve, gate_depth;
    if (x.snr_db >= 45.0f) {
        notes.emplace_back("quiet_room");
        denoise = 0.55f, preserve = 0.55f, gate_depth = 0.6f;
    } else if (x.snr_db >= 30.0f) {
        denoise = 0.75f, preserve = 0.45f, gate_depth = 0.8f;
    } else if (x.snr_db >= 20.0f) {
        denoise = 0.9f, preserve = 0.35f, gate_depth = 1.0f;
    } else {
        notes.emplace_back("noisy");
        denoise = 1.0f, preserve = 0.2f, gate_depth = 1.0f;
    }

    // The rumble cut sits below the speaker's fundamental.
    float low_cut = x.f0_hz <= 0.0f ? 80.0f : std::clamp(0.62f * x.f0_hz, 65.0f, 140.0f);
    float body, warmth;
    if (x.low_db > 3.0f) {
        notes.emplace_back("boomy");
        // Applied after the 65..140 clamp, so a boomy voice may reach 160 Hz: a 300 Hz fundamental
        // gives 186, clamped to 140, then 160.
        low_cut = std::min(low_cut + 20.0f, 160.0f);
        body = 0.0f, warmth = 0.1f;
    } else if (x.low_db < -8.0f) {
        notes.emplace_back("thin");
        body = 0.45f, warmth = 0.4f;
    } else {
        body = 0.2f, warmth = 0.2f;
    }

    float clarity;
    if (x.presence_db < -12.0f) {
        notes.emplace_back("dull");
        clarity = 0.6f;
    } else if (x.presence_db < -6.0f) {
        clarity = 0.4f;
    } else {
        clarity = 0.2f;
    }

    float deesser;
    if (x.sibilance_db > -8.0f) {
        notes.emplace_back("sibilant");
        deesser = 0.65f;
    } else if (x.sibilance_db > -13.0f) {
        deesser = 0.4f;
    } else {
        deesser = 0.2f;
    }

    float boost = 0.0f;
    if (x.clipped) {
        notes.emplace_back("clipping");
    } else if (x.speech_secs >= 2.0f) {
        // Lift the speech towards −20 dBFS in whole dB, at most 30.
        boost = std::min(std::round(std::max(-20.0f - x.speech_db, 0.0f)), 30.0f);
        // Tested after rounding: speech at -21.4 dBFS gives 1 and is dropped, -21.5 gives 2 and
        // stays.
        if (boost < 2.0f) boost = 0.0f;
        if (boost >= 6.0f) notes.emplace_back("quiet_mic");
    }
    // A quiet room is praise, so it doesn't block "good"; any other word does. This must follow
    // every other verdict.
    if (notes.empty() || (notes.size() == 1 && notes[0] == "quiet_room"))
        notes.emplace_back("good");

    CleanParams c;
    c.denoise = denoise;
    c.preserve = preserve;
    c.gate_depth = gate_depth;
    c.voice_gate_sensitivity = x.speech_db < -38.0f ? 0.65f : 0.5f;
    c.gate_db = -90.0f;
    // Snaps to 5 Hz steps: a 200 Hz fundamental gives 124, stored as 125.
    c.low_cut_hz = 5.0f * std::round(low_cut / 5.0f);
    c.body = body;
    c.warmth = warmth;
    c.clarity = clarity;
    c.deesser = deesser;
    c.leveler = x.spread_db > 14.0f ? 0.6f : (x.spread_db > 9.0f ? 0.45f : 0.3f);
    c.eq = {};
    c.engine = CleanEngine::Ai;
    c.voice_gate = x.noise_db > -68.0f;
    r.clean = clamp_clean_params(c);
    r.gain_db = boost;
    return r;
}

}  // namespace tulmo::core
