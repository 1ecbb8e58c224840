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
};

// speexdsp's preprocessor at 48000 Hz with 480-sample frames: denoise on (off:
// the input comes out 480 samples later, unchanged), AGC, dereverb and its own
// detector off, a -40 dB suppression floor.
std::unique_ptr<LightSuppressor> new_speex_suppressor(bool denoise = true);

// What the stage and the analysis create: the speexdsp one, unless a test
// installed its own maker.
std::unique_ptr<LightSuppressor> new_light_suppressor();
using LightSuppressorMaker = std::unique_ptr<LightSuppressor> (*)();
// Test hook; nullptr restores the speexdsp one. Not for use while a stage is
// being created on another thread.
void set_light_suppressor_maker(LightSuppressorMaker maker);

}  // namespace tulmo::engine
