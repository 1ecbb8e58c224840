#pragma once

// `MicResampler`: converts one 10 ms block of the microphone mixer (480
// stereo frames at 48000 Hz, bus A) into the format of the component's
// stream: first the channel layout, then the rate.
//
// Every channel count other than 2 carries the same mono down-mix
// ((left + right) × 0.5) in each channel. The rate is converted by the FFT
// resampler with chunks built on 480 input frames: with g = gcd(48000, rate)
// and n = 48000 / g, a chunk is k × n input frames (k = ceil(480 / n)) and
// k × rate / g output frames, so 44100 Hz gives 480 → 441 per block. Where a
// chunk is longer than one block (22050 Hz: 640 → 294) the blocks are
// collected until a chunk is full, and a call yields 0 or one chunk; the
// output then averages 480 × rate / 48000 frames per block.
//
// Threads: built and used by the microphone route thread only. `create`
// allocates; `resample_block` and `reset` allocate nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "engine/convert_resampler.h"

namespace tulmo::core {

// One mixer block: 480 frames at 48000 Hz (10 ms).
inline constexpr std::uint32_t kMicBlockFrames = 480;
inline constexpr std::uint32_t kMicMixRate = 48000;

class MicResampler {
  public:
    // Fails with "geçersiz APO formatı {} Hz / {} kanal" for a rate or
    // channel count of 0, before anything is allocated.
    static base::Result<MicResampler> create(std::uint32_t rate, std::uint32_t channels);

    std::uint32_t rate() const { return m_rate; }
    std::uint32_t channels() const { return m_channels; }
    // Whether the rate is converted (false at 48000 Hz).
    bool converts() const { return m_converter.has_value(); }

    // Converts one interleaved stereo block (960 samples). The answer views
    // the resampler's own buffer, valid until the next call.
    base::Result<std::span<const float>> resample_block(std::span<const float> block);

    // Forgets the converter's history and any collected input.
    void reset();

  private:
    MicResampler() = default;

    std::uint32_t m_rate = 0;
    std::uint32_t m_channels = 0;
    std::vector<float> m_staging;  // channels × 480, interleaved, at 48000 Hz
    std::optional<engine::FftResampler> m_converter;
    std::vector<std::vector<float>> m_input;   // per channel: collected frames
    std::size_t m_input_frames = 0;            // frames collected, below one chunk
    std::vector<std::vector<float>> m_output;  // per channel: one chunk
    std::vector<const float*> m_in_ptrs;
    std::vector<float*> m_out_ptrs;
    std::vector<float> m_interleaved;  // one chunk, interleaved
};

// `MicResampler::create`.
base::Result<MicResampler> mic_resampler_new(std::uint32_t rate, std::uint32_t channels);

// `MicResampler::resample_block`.
base::Result<std::span<const float>> resample_block(MicResampler& resampler,
                                                    std::span<const float> block);

}  // namespace tulmo::core
