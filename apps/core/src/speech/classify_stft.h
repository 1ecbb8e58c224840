#pragma once

// The audio front end of sound-kind classification: the power spectrogram
// EfficientAT reads, and mono at a given rate for both models.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "engine/convert.h"

namespace tulmo::core {

inline constexpr std::size_t kStftBins = 513;
inline constexpr std::size_t kStftHop = 320;

// The frame count for n samples: (n − 1) / 320 + 1, and 1 below 2 samples.
std::size_t stft_frame_count(std::size_t n);

// Pre-emphasis (0.97, in 32-bit floats), an 800-point Hann window centred in
// a 1024-point frame every 320 samples, the power of each of the 513 bins;
// laid out bin by bin (bin b of frame f at b · F + f). Indices outside the
// signal are reflected once, without repeating the edge sample, then clamped.
// Fewer than 2 samples give one frame of zeros.
base::Result<std::vector<float>> stft_power_frames(std::span<const float> x);

// Resampled to `rate` keeping the channels, then each frame's channels
// averaged; an incomplete last frame is divided by the full channel count.
base::Result<std::vector<float>> mono_at_rate(const engine::AudioView& audio, std::uint32_t rate);

}  // namespace tulmo::core
