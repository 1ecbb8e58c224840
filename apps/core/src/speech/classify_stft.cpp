/*
 * Computes the power spectrogram of a mono signal and mixes multichannel audio down to mono at a
 * wanted rate. The spectrogram path filters the signal, cuts overlapping windowed frames with
 * mirrored edges, transforms them and stores the squared magnitudes. The window and the FFT plan
 * are built on first use and shared by later calls. The mixdown is independent of that path and
 * resamples before it averages.
 */
#include "speech/classify_stft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "base/fft.h"

namespace tulmo::core {

using base::Result;

namespace {

constexpr std::size_t kFrame = 1024;
constexpr std::size_t kWindowLength = 800;
constexpr std::size_t kWindowStart = (kFrame - kWindowLength) / 2;  // 112

// The divisor 799 makes the window symmetric with zero at its ends; the 112 slots on either side
// of it stay zero as well.
const std::array<float, kFrame>& window() {
    static const auto w = [] {
        std::array<float, kFrame> out{};
        for (std::size_t k = 0; k < kWindowLength; ++k)
            out[kWindowStart + k] =
                static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(k) /
                                                        double(kWindowLength - 1)));
        return out;
    }();
    return w;
}

// Made once: the plan cache would keep it anyway, but the handle saves the
// lookup per chunk.
Result<std::shared_ptr<const base::RealFft>> frame_fft() {
    // The first call's result is kept, a failure included, so a failed plan is not tried again.
    static const auto plan = base::RealFft::plan(kFrame);
    return plan;
}

}  // namespace

// The guard keeps n − 1 from wrapping at n = 0. For 321 samples, 320 / 320 + 1 gives 2 frames.
std::size_t stft_frame_count(std::size_t n) { return n < 2 ? 1 : (n - 1) / kStftHop + 1; }

Result<std::vector<float>> stft_power_frames(std::span<const float> x) {
    const std::size_t n = x.size();
    const std::size_t frames = stft_frame_count(n);
    std::vector<float> out(kStftBins * frames, 0.0f);
    if (n < 2) return out;
    auto fft = TULMO_TRY(frame_fft());

    std::vector<float> y(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) y[i] = x[i + 1] - 0.97f * x[i];
    const auto len = static_cast<std::int64_t>(y.size());

    const auto& w = window();
    base::FftVector<float> frame(kFrame);
    base::FftVector<base::Complex> bins(kStftBins);
    for (std::size_t f = 0; f < frames; ++f) {
        // Frame f is centred on sample 320 · f, so frame 0 starts at −512; the arithmetic has to
        // be signed.
        const std::int64_t first = std::int64_t(kStftHop * f) - std::int64_t(kFrame / 2);
        for (std::size_t k = 0; k < kFrame; ++k) {
            if (w[k] == 0.0f) {
                frame[k] = 0.0f;
                continue;
            }
            std::int64_t j = first + std::int64_t(k);
            // One reflection, decided by the original index, then the clamp.
            if (j < 0) {
                j = -j;
            } else if (j > len - 1) {
                // With len = 4, index 5 becomes 2 · 4 − 2 − 5 = 1. Index 9 becomes −3, which the
                // clamp then turns into 0.
                j = 2 * len - 2 - j;
            }
            j = std::clamp<std::int64_t>(j, 0, len - 1);
            frame[k] = y[std::size_t(j)] * w[k];
        }
        fft->forward(frame.data(), bins.data());
        for (std::size_t b = 0; b < kStftBins; ++b) {
            const float re = bins[b].real(), im = bins[b].imag();
            out[b * frames + f] = re * re + im * im;
        }
    }
    return out;
}

Result<std::vector<float>> mono_at_rate(const engine::AudioView& audio, std::uint32_t rate) {
    engine::DecodedAudio resampled = TULMO_TRY(engine::resample_audio(audio, rate));
    const std::size_t c = std::max<std::size_t>(resampled.channels, 1);
    const auto& s = resampled.samples;
    // Rounded up, so 8 samples in 3 channels give 3 frames.
    std::vector<float> mono((s.size() + c - 1) / c);
    for (std::size_t f = 0; f < mono.size(); ++f) {
        float sum = 0.0f;
        for (std::size_t ch = 0; ch < c && f * c + ch < s.size(); ++ch) sum += s[f * c + ch];
        mono[f] = sum / float(c);
    }
    return mono;
}

}  // namespace tulmo::core
