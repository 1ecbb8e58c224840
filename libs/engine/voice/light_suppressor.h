#pragma once

// The light noise suppressor: one call per 10 ms frame at 48000 Hz takes 480
// samples in 16-bit scale (full scale 32768) and returns 480 denoised samples
// in the same scale and a speech probability in [0, 1]. The noise-removal
// stage and the voice analysis each own one. Created off the sample path (a
// chain rebuild, a configuration, an analysis start); `process` runs on the
// microphone thread and never allocates, locks or logs.

#include <memory>
#include <span>

namespace tulmo::engine {

inline constexpr std::size_t kSuppressorFrame = 480;

class LightSuppressor {
  public:
    virtual ~LightSuppressor() = default;
    // `in` and `out` hold kSuppressorFrame samples each and may be the same.
    virtual float process(std::span<const float> in, std::span<float> out) = 0;
    // The stage's denoise amount (0..1) before each frame, for a suppressor
    // whose own strength follows it; the default ignores it.
    virtual void set_amount(float amount) { (void)amount; }
};

// speexdsp's preprocessor at 48000 Hz with 480-sample frames: denoise on (off:
// the input comes out 480 samples later, unchanged), AGC, dereverb and its own
// detector off, a -40 dB suppression floor.
std::unique_ptr<LightSuppressor> new_speex_suppressor(bool denoise = true);

// WebRTC's audio processing at 48000 Hz: its noise suppressor (level chosen
// by `set_amount`, the highest until then) and its voice detector, the
// detector's decisions smoothed into a probability. Everything else it has
// (echo, gain control, high-pass) stays off. The output is the input 480
// samples later, like the speexdsp one, so the stage's dry path lines up.
std::unique_ptr<LightSuppressor> new_webrtc_suppressor();

// What the stage and the analysis create: the WebRTC one, unless a test
// installed its own maker.
std::unique_ptr<LightSuppressor> new_light_suppressor();
using LightSuppressorMaker = std::unique_ptr<LightSuppressor> (*)();
// Test hook; nullptr restores the WebRTC one. Not for use while a stage is
// being created on another thread.
void set_light_suppressor_maker(LightSuppressorMaker maker);

}  // namespace tulmo::engine
