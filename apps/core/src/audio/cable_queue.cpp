#include "audio/cable_queue.h"

#include <algorithm>

#include "base/unicode.h"

namespace tulmo::core {

CaptureQueue capture_ring_new(std::size_t prime_samples) {
    CaptureQueue q;
    q.prime_samples =
        std::clamp(prime_samples & ~std::size_t(1), kCapturePrimeMinSamples, kCapturePrimeSamples);
    q.drift_samples = kCaptureDriftSamples - kCapturePrimeSamples + q.prime_samples;
    return q;
}

std::size_t capture_prime_for(std::int64_t packet_hns) {
    // Stereo at 48000 Hz: 96 samples a millisecond, 10000 hns a millisecond.
    const std::int64_t packet = std::max<std::int64_t>(packet_hns, 0) * 96 / 10000;
    return std::size_t(2 * packet);
}

void queue_capture(CaptureQueue& q, std::span<const float> samples) {
    q.samples.push(samples);
    const std::size_t count = q.samples.size();
    if (count < q.drift_samples) return;
    q.samples.keep_newest(q.prime_samples + count % 2);
    q.dropped_frames += count / 2 - q.prime_samples / 2;
}

std::size_t write_cable_buffer(CaptureQueue& q, std::span<const float> block, bool skip_mic,
                               std::span<float> out) {
    const std::size_t count = std::min(block.size(), out.size());
    if (!q.primed && q.samples.size() >= q.prime_samples) q.primed = true;
    if (!q.primed) {
        for (std::size_t i = 0; i < count; ++i) out[i] = std::clamp(block[i], -1.0f, 1.0f);
        return count;
    }
    std::uint64_t missing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        float s = 0.0f;
        if (!q.samples.pop(s)) ++missing;
        out[i] = std::clamp(skip_mic ? block[i] : s + block[i], -1.0f, 1.0f);
    }
    q.missing_frames += missing / 2;
    // Run dry: collect the prime again before the microphone comes back.
    if (q.samples.empty() || count == 0) {
        q.primed = false;
        q.window_low = SIZE_MAX;
        q.window_read = 0;
        return count;
    }
    q.window_low = std::min(q.window_low, q.samples.size());
    q.window_read += count;
    if (q.window_read >= kCaptureTrimWindowSamples) {
        if (q.window_low > q.prime_samples) {
            const std::size_t excess = (q.window_low - q.prime_samples) & ~std::size_t(1);
            q.samples.keep_newest(q.samples.size() - excess);
            q.dropped_frames += excess / 2;
        }
        q.window_low = SIZE_MAX;
        q.window_read = 0;
    }
    return count;
}

bool is_virtual_cable_name(std::string_view name) {
    const std::string lower = base::to_lower(name);
    return lower.find("cable output") != std::string::npos ||
           lower.find("cable input") != std::string::npos ||
           lower.find("vb-audio") != std::string::npos;
}

}  // namespace tulmo::core
