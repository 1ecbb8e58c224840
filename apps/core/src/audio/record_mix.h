#pragma once

// The combined "both" capture: the headphones and the microphone captured on
// two side threads, each side's output moved into a FIFO at 48000 Hz, and
// one 10 ms block per deadline step mixed, limited to −1 dBFS and written
// into the replay ring, the recording and the two side tracks.
//
// Threads: everything here runs on the "tulmo-record" thread of a "both"
// capture; the side threads only fill their own RecorderShared.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "audio/record.h"
#include "audio/record_buffers.h"

namespace tulmo::core {

// Rate of the combined capture, and the block it mixes per step.
inline constexpr std::uint32_t kMixRate = 48000;
inline constexpr std::size_t kMixBlockSamples = 960;  // 480 frames, 10 ms
// A side FIFO keeps at most 250 ms: a side that delivers faster than the
// mix clock loses its oldest samples instead of drifting ahead.
inline constexpr std::size_t kMixFifoMaxSamples = 24000;

// The limiter: −1 dBFS ceiling, 80 ms release at 48000 Hz.
inline constexpr float kMixCeiling = 0.8912509f;
inline constexpr float kMixRelease = 0.00026035308837890625f;

struct MixLimiter {
    float gain = 1.0f;
    // Limits a stereo block in place, frame by frame.
    void process(std::span<float> block);
};

// One side's samples at 48000 Hz waiting to be mixed.
struct SourceFifo {
    std::deque<float> samples;
    LinearResampler resampler;
    std::uint32_t last_rate = 0;

    // Takes `out.size()` samples from the front; zeros where it runs short.
    void take_block(std::span<float> out);
};

// Moves what a side has captured (its recording, emptied) into its FIFO,
// converting to 48000 Hz, then trims the FIFO to its limit. `scratch` is
// reused between calls.
void drain_mix_source(RecorderShared& side, SourceFifo& fifo, std::vector<float>& scratch);

// One mix step on the combined state: the sum of the two side blocks,
// limited, goes into the replay ring and the recording; the unmixed side
// blocks into the side rings and, while a recording is active, the track
// pair. `mixed` is scratch of the block's size.
void write_mix_block(RecorderShared& shared, std::span<const float> speaker,
                     std::span<const float> mic, MixLimiter& limiter, std::vector<float>& mixed);

}  // namespace tulmo::core
