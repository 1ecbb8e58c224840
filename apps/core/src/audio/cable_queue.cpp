#include "audio/cable_queue.h"

#include <algorithm>

#include "base/unicode.h"

namespace tulmo::core {

CaptureQueue capture_ring_new() { return CaptureQueue{}; }

void queue_capture(CaptureQueue& q, std::span<const float> samples) {
    q.samples.push(samples);
    const std::size_t count = q.samples.size();
    if (count < kCaptureDriftSamples) return;
    q.samples.keep_newest(kCapturePrimeSamples + count % 2);
    q.dropped_frames += count / 2 - kCapturePrimeSamples / 2;
}

std::size_t write_cable_buffer(CaptureQueue& q, std::span<const float> block, bool skip_mic,
                               std::span<float> out) {
    const std::size_t count = std::min(block.size(), out.size());
    if (!q.primed && q.samples.size() >= kCapturePrimeSamples) q.primed = true;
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
    // Run dry: collect 20 ms again before the microphone comes back.
    if (q.samples.empty() || count == 0) q.primed = false;
    return count;
}

bool is_virtual_cable_name(std::string_view name) {
    const std::string lower = base::to_lower(name);
    return lower.find("cable output") != std::string::npos ||
           lower.find("cable input") != std::string::npos ||
           lower.find("vb-audio") != std::string::npos;
}

}  // namespace tulmo::core
