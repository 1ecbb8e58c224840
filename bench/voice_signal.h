#pragma once

// The voice benchmarks' shared material: a voice-like signal cut into
// 480-sample blocks, and the cost of one block of a process step over it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <span>
#include <vector>

#include "engine/voice/delay_ring.h"

#include "bench_util.h"

namespace tulmo::bench {

inline constexpr std::uint32_t kVoiceRate = 48000;
inline constexpr std::size_t kVoiceBlock = 480;

// A 130 Hz pulse train with a slow vibrato and a little noise, so the pitch
// tracker and the shifter do their voiced work and the denoiser has noise.
inline std::vector<float> voice_signal(std::size_t blocks) {
    std::vector<float> x(kVoiceBlock * blocks);
    double phase = 0.0;
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kVoiceRate;
        phase += (130.0 + 6.0 * std::sin(2 * std::numbers::pi * 0.7 * t)) / kVoiceRate;
        double v = 0.0;
        for (int k = 1; k <= 24; ++k) v += std::cos(2 * std::numbers::pi * k * phase) / k;
        x[i] = float(0.12 * v) + 0.01f * engine::next_noise(noise);
    }
    return x;
}

// Seconds per block, best of three runs over the whole signal.
inline double per_block(const std::vector<float>& signal,
                        const std::function<void(std::span<float>)>& run) {
    const std::size_t blocks = signal.size() / kVoiceBlock;
    std::vector<float> work(kVoiceBlock);
    const double best = best_of_3([&] {
        for (std::size_t b = 0; b < blocks; ++b) {
            std::copy_n(signal.begin() + std::ptrdiff_t(b * kVoiceBlock), kVoiceBlock,
                        work.begin());
            run(work);
        }
        return true;
    });
    return best / double(blocks);
}

}  // namespace tulmo::bench
