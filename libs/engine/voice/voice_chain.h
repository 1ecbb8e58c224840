#pragma once

// The real-time voice chain: turns the microphone signal into the voice other
// programs hear. Each block (at most 1024 samples, mono, in place) goes
// through the clean pass (input guard, DC blocker, clean-up stages with noise
// removal), the voice pass (conversion stream, or shifter, then vocoder), the
// effect pass and the output stage (dry mix, gain, limiter at 0.891, fade-in
// after a latency change, non-finite guard), and rewrites the meter.
//
// Threads: one chain belongs to the microphone thread. `build_voice_chain`
// allocates (a chain rebuild); `configure_voice_chain` allocates only when it
// creates the noise-removal stage or rebuilds the shifter; `run_voice_chain`
// and `attach_vc_stream` allocate, free and lock nothing, except that the
// noise-removal stage may start or drop its worker. A stream handed back by
// `attach_vc_stream` must be freed off the audio thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/voice/clean_stages.h"
#include "engine/voice/delay_ring.h"
#include "engine/voice/denoiser.h"
#include "engine/voice/effects.h"
#include "engine/voice/lpc_vocoder.h"
#include "engine/voice/params.h"
#include "engine/voice/pitch_tracker.h"
#include "engine/voice/psola.h"
#include "engine/voice/voice_meter.h"
#include "vc/vc_stream.h"

namespace tulmo::engine {

inline constexpr std::size_t kVoiceBlockMax = 1024;

using VcStreamPtr = std::unique_ptr<vc::VcStream>;

struct VoiceChain {
    float rate = 48000.0f;
    std::unique_ptr<Denoiser> denoiser;
    PsolaShifter shifter;
    PitchTracker tracker;
    LpcVocoder vocoder;
    VcStreamPtr vc;
    bool has_voice = false;
    bool shifting = false;
    bool configured = false;
    float dc_x1 = 0.0f, dc_y1 = 0.0f;
    CleanStages clean_stages;
    EffectStages effects;
    DelayRing dry_delay;
    float dry_cur = 0.0f, dry_target = 0.0f, dry_coef = 0.0f;
    float gain_cur = 1.0f, gain_target = 1.0f, gain_coef = 0.0f;
    float limiter_gain = 1.0f, limiter_release = 0.0f;
    std::uint32_t fade_left = 0;
    std::array<float, kVoiceBlockMax> work{};
    std::array<float, kVoiceBlockMax> clean{};
    VoiceMeter meter;

    const CleanParams& clean_params() const { return clean_stages.params; }
    const VoiceParams& voice_params() const { return effects.params; }
};

// A neutral chain for `rate` (0.49·rate ≥ 10).
std::unique_ptr<VoiceChain> build_voice_chain(std::uint32_t rate);
// Applies the settings; an absent `voice` means no effect is selected.
void configure_voice_chain(VoiceChain& c, const CleanParams& clean,
                           const std::optional<VoiceParams>& voice);
// Attaches `offered` (or detaches with none). Returns what the caller must
// free off the audio thread: the offered stream when it was built for another
// rate, else the previously attached one.
VcStreamPtr attach_vc_stream(VoiceChain& c, VcStreamPtr offered);
// Processes up to 1024 samples in place and rewrites `meter`.
void run_voice_chain(VoiceChain& c, std::span<float> block);
// The chain's alignment delay in samples.
std::uint64_t latency_samples(const VoiceChain& c);

}  // namespace tulmo::engine
