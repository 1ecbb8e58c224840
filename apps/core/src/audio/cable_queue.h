#pragma once

// Safe mode's capture queue: the captured (possibly processed) microphone on
// its way from the capture side of the loop to the render side, as
// interleaved stereo at 48000 Hz, and the rules that absorb the drift
// between the microphone's clock and the output device's.
//
// The render side waits until 20 ms are queued before it adds the
// microphone (so a late packet does not starve it at once), fills a
// shortage with silence, and a queue that has grown past 80 ms is cut back
// to its newest 20 ms; both corrections are counted for the run's log line.
//
// Threads: the microphone route thread only.

#include <cstdint>
#include <span>
#include <string_view>

#include "audio/mic_sample_fifo.h"

namespace tulmo::core {

// 20 ms of stereo at 48000 Hz.
inline constexpr std::size_t kCapturePrimeSamples = 1920;
// A queue holding this many samples or more is cut back (80 ms).
inline constexpr std::size_t kCaptureDriftSamples = 7682;
// Room for half a second of stereo: the queue normally stays below 7682.
inline constexpr std::size_t kCaptureQueueCapacity = 48000;

struct CaptureQueue {
    SampleFifo samples{kCaptureQueueCapacity};
    std::uint64_t dropped_frames = 0;
    std::uint64_t missing_frames = 0;
    bool primed = false;
};

// A new, empty queue.
CaptureQueue capture_ring_new();

// Appends one capture and applies the drift correction: at 7682 samples or
// more only the newest 1920 (1921 for an odd count) stay, and
// count / 2 - 960 frames are counted as dropped.
void queue_capture(CaptureQueue& q, std::span<const float> samples);

// Writes min(block, out) samples to `out`: the sounds alone until the queue
// is primed; then each sample of the queue consumed (or counted missing)
// and, unless `skip_mic`, added to the block; every sample clamped.
std::size_t write_cable_buffer(CaptureQueue& q, std::span<const float> block, bool skip_mic,
                               std::span<float> out);

// True for the friendly name of a virtual cable's endpoint: its lower-case
// form contains "cable output", "cable input" or "vb-audio".
bool is_virtual_cable_name(std::string_view name);

}  // namespace tulmo::core
