#pragma once

// Safe mode's capture queue: the captured (possibly processed) microphone on
// its way from the capture side of the loop to the render side, as
// interleaved stereo at 48000 Hz, and the rules that absorb the drift
// between the microphone's clock and the output device's.
//
// The render side waits until two of the microphone's packets are queued
// (20 ms for 10 ms packets) before it adds the microphone, so a late packet
// does not starve it at once; it fills a shortage with silence, and a queue
// that has grown 60 ms past that is cut back to its newest two packets.
// Besides, what stays queued at every moment of a second (its lowest level
// after the render side's reads) beyond the prime is dropped at the end of
// that second: a hiccup of the output leaves the microphone no later than
// it was. The corrections are counted for the run's log line.
//
// Threads: the microphone route thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "audio/mic_sample_fifo.h"

namespace tulmo::core {

// 20 ms of stereo at 48000 Hz: two packets of 10 ms.
inline constexpr std::size_t kCapturePrimeSamples = 1920;
// With that prime, a queue holding this many samples or more is cut back
// (80 ms); another prime moves the limit with it.
inline constexpr std::size_t kCaptureDriftSamples = 7682;
// The smallest prime: 5 ms, two packets of 2.5 ms.
inline constexpr std::size_t kCapturePrimeMinSamples = 480;
// The window of the standing excess: one second of rendered stereo.
inline constexpr std::size_t kCaptureTrimWindowSamples = 96000;
// Room for half a second of stereo: the queue normally stays below 7682.
inline constexpr std::size_t kCaptureQueueCapacity = 48000;

struct CaptureQueue {
    SampleFifo samples{kCaptureQueueCapacity};
    std::size_t prime_samples = kCapturePrimeSamples;
    std::size_t drift_samples = kCaptureDriftSamples;
    std::uint64_t dropped_frames = 0;
    std::uint64_t missing_frames = 0;
    bool primed = false;
    // The lowest level after a read in this window, and the window's reads.
    std::size_t window_low = SIZE_MAX;
    std::size_t window_read = 0;
};

// A new, empty queue that primes at `prime_samples` (even, clamped to
// kCapturePrimeMinSamples..kCapturePrimeSamples).
CaptureQueue capture_ring_new(std::size_t prime_samples = kCapturePrimeSamples);
// The prime for a microphone whose packets last `packet_hns`: two packets.
std::size_t capture_prime_for(std::int64_t packet_hns);

// Appends one capture and applies the drift correction: at drift_samples
// (7682 with the 20 ms prime) or more only the newest prime_samples (one
// more for an odd count) stay, and count / 2 - prime_samples / 2 frames are
// counted as dropped.
void queue_capture(CaptureQueue& q, std::span<const float> samples);

// Writes min(block, out) samples to `out`: the sounds alone until the queue
// is primed; then each sample of the queue consumed (or counted missing)
// and, unless `skip_mic`, added to the block; every sample clamped. Once a
// primed window's reads reach kCaptureTrimWindowSamples, the oldest samples
// above the prime that stayed queued throughout are dropped.
std::size_t write_cable_buffer(CaptureQueue& q, std::span<const float> block, bool skip_mic,
                               std::span<float> out);

// True for the friendly name of a virtual cable's endpoint: its lower-case
// form contains "cable output", "cable input" or "vb-audio".
bool is_virtual_cable_name(std::string_view name);

}  // namespace tulmo::core
