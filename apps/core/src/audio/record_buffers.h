#pragma once

// The recorder's sample stores: the replay ring that always holds the last
// seconds, a recording in progress with its 20-minute limit, and the
// streaming linear resampler that keeps a recording on its first rate when
// the device changes under it. All data is interleaved stereo float.
//
// Threads: the capture thread writes, the recorder (Controller lock holders)
// reads and resets; each store is guarded by the RecorderShared lock it
// lives under, never by itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tulmo::core {

// Seconds a recording may hold (20 minutes), counted as rate × 2400 samples
// of stereo.
inline constexpr std::uint64_t kRecordingLimitSecs = 1200;
inline constexpr std::uint64_t kRecordingLimitMs = kRecordingLimitSecs * 1000;

// A fixed-length ring of samples; writing past the end overwrites the oldest.
struct ReplayRing {
    std::vector<float> samples;  // its length is the capacity
    std::size_t write_pos = 0;
    std::size_t filled = 0;

    // A zero-filled ring of `length` samples, empty.
    static ReplayRing zeroed(std::size_t length);

    std::size_t length() const { return samples.size(); }
    bool empty() const { return filled == 0; }
    // Writes each sample in order (as one write per sample would); a ring of
    // length 0 ignores writes.
    void write(std::span<const float> data);
    // Writes `count` zero samples.
    void write_zeros(std::size_t count);
    // The `filled` samples, oldest first.
    std::vector<float> snapshot() const;
    // The last min(filled, max) of them into `out` (resized to that count;
    // a vector sized beforehand is not reallocated).
    void snapshot_last(std::vector<float>& out, std::size_t max) const;
};

// State of the streaming linear interpolation over stereo frames.
struct LinearResampler {
    double position = 0.0;
    bool primed = false;
    std::array<float, 2> previous{0.0f, 0.0f};

    void reset() {
        position = 0.0;
        primed = false;
    }
};

// Appends to `out` the frames of `samples` (interleaved stereo at
// `from_rate`) resampled to `to_rate` by linear interpolation, carrying the
// last frame and the fractional position to the next call.
void resample_linear(LinearResampler& state, std::span<const float> samples,
                     std::uint32_t from_rate, std::uint32_t to_rate, std::vector<float>& out);

// A recording in progress.
struct Recording {
    std::vector<float> samples;
    LinearResampler resampler;
    std::int64_t started_ns = 0;  // capture clock; bounds the silence after an outage
    std::uint32_t rate = 0;       // fixed by the first chunk

    // Samples it may hold: rate × 2400 (1200 s of stereo).
    std::uint64_t limit() const { return std::uint64_t(rate) * kRecordingLimitSecs * 2; }
    // Its rate is known and the limit is reached.
    bool full() const { return rate != 0 && samples.size() >= limit(); }
};

// Appends a chunk delivered at `rate`. The first chunk fixes the rate; a
// chunk at another rate is converted to it; what exceeds the limit is dropped.
void append_samples(Recording& recording, std::span<const float> samples, std::uint32_t rate);

// The largest magnitude in `samples`; NaN samples do not count.
float peak_of(std::span<const float> samples);

}  // namespace tulmo::core
