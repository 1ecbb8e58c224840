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

#include "base/thread.h"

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

// One side of "both": its own shared state, whose recording collects what
// the side captures, its stop flag and its thread. Dropping it stops and
// joins the thread.
struct MixSource {
    std::shared_ptr<RecorderShared> shared;
    StopFlag stop;
    base::Thread thread;

    MixSource() = default;
    MixSource(const MixSource&) = delete;
    MixSource& operator=(const MixSource&) = delete;
    ~MixSource();
};

// Starts the side thread "tulmo-record-Speaker" or "tulmo-record-Mic".
base::Result<std::unique_ptr<MixSource>> spawn_mix_source(RecordSource side,
                                                          std::optional<std::string> device);

// "{label}: {the side's error or 'yakalama durdu'}" once the side has ended.
std::optional<base::Error> source_stopped_error(MixSource& side, std::string_view label);

// The body of a side thread: the single-source capture of `side`; its
// error is kept in the side's state, not logged.
void record_mix_thread_main(RecordSource side, std::optional<std::string> device,
                            std::shared_ptr<RecorderShared> shared, StopFlag stop);

// The combined loop of "both" (on "tulmo-record").
base::Status combined_capture_loop(RecorderShared& shared, const std::atomic<bool>& stop,
                                   const std::optional<std::string>& device);

}  // namespace tulmo::core
