#include "vc/pitch_estimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tulmo::vc {
namespace {

constexpr std::size_t kHistoryCapacity = 1400;
constexpr std::size_t kResetZeros = 200;
constexpr std::size_t kIfBins = 64;
constexpr std::size_t kLags = 256;
constexpr std::size_t kTail = 304;  // the frame's last 304 samples are compared
constexpr std::size_t kHidden = 192;
constexpr std::size_t kPitchHop = 160;

void compute_features(PitchEstimator& p) {
    const std::size_t n = kPitchFrame;
    // Instantaneous frequency of the low bins: magnitude and phase advance.
    std::copy(p.frame.begin(), p.frame.end(), p.work.begin());
    p.fft->forward(p.work.data(), p.spectrum.data());
    for (std::size_t i = 0; i < kIfBins; ++i) {
        const base::Complex x = p.spectrum[i];
        p.features_if[i] = std::log10(std::abs(x) + 1e-5f);
        if (p.has_previous) {
            const base::Complex c = x * std::conj(p.previous[i]);
            const float m = std::abs(c) + 1e-5f;
            p.features_if[64 + i] = c.real() / m;
            p.features_if[128 + i] = c.imag() / m;
        } else {
            p.features_if[64 + i] = 0.0f;
            p.features_if[128 + i] = 0.0f;
        }
        p.previous[i] = x;
    }
    p.has_previous = true;

    // Difference function through one correlation by FFT.
    for (std::size_t k = 0; k < n; ++k) p.work[k] = p.frame[n - 1 - k];
    p.fft->forward(p.work.data(), p.spectrum_rev.data());
    std::fill(p.work.begin(), p.work.end(), 0.0f);
    std::copy_n(p.frame.begin() + (n - kTail), kTail, p.work.begin());
    p.fft->forward(p.work.data(), p.spectrum_tail.data());
    const std::size_t bins = p.fft->bins();
    for (std::size_t k = 0; k < bins; ++k) p.spectrum_rev[k] *= p.spectrum_tail[k];
    p.spectrum_rev[0].imag(0.0f);
    p.spectrum_rev[bins - 1].imag(0.0f);
    p.fft->inverse(p.spectrum_rev.data(), p.correlation.data());
    float e = 0.0f;
    for (std::size_t j = 0; j < n; ++j) {
        e += p.frame[n - 1 - j] * p.frame[n - 1 - j];
        p.energy[j] = e;
    }
    const float ref = p.energy[kTail - 1];
    for (std::size_t i = 0; i < kLags; ++i) {
        const float d = (p.energy[i + kTail] - p.energy[i] + ref) -
                        p.correlation[i + kTail] * 2.0f / static_cast<float>(n);
        p.features_corr[i] = std::sqrt(std::max(d, 0.0f) / 152.0f);
    }
}

float frame_log_energy(const PitchEstimator& p) {
    float sum = 0.0f;
    for (std::size_t j = 0; j < kPitchFrame; ++j) {
        const float v = p.frame[j] * p.window[j];
        sum += v * v;
    }
    return 0.5f * std::log10(std::max(sum, 0.001f));
}

void gelu_all(std::span<float> v) {
    for (float& x : v) x = gelu(x);
}

}  // namespace

base::Result<PitchEstimator> build_pitch_estimator(const ModelWeights& w) {
    PitchEstimator p;
    p.fft = TULMO_TRY(base::RealFft::plan(kPitchFrame));
    p.window.resize(kPitchFrame);
    for (std::size_t n = 0; n < kPitchFrame; ++n)
        p.window[n] = std::sin(std::numbers::pi_v<float> * (static_cast<float>(n) + 0.5f) /
                               static_cast<float>(kPitchFrame));
    p.history.assign(kHistoryCapacity, 0.0f);
    p.frame.assign(kPitchFrame, 0.0f);
    p.work.assign(kPitchFrame, 0.0f);
    const std::size_t bins = p.fft->bins();
    p.spectrum.assign(bins, {});
    p.spectrum_rev.assign(bins, {});
    p.spectrum_tail.assign(bins, {});
    p.previous.assign(kIfBins, {});
    p.correlation.assign(kPitchFrame, 0.0f);
    p.energy.assign(kPitchFrame, 0.0f);
    p.features_if.assign(3 * kIfBins, 0.0f);
    p.features_corr.assign(kLags, 0.0f);
    p.instfreq_embed_0 = TULMO_TRY(load_linear(w, "pi.instfreq_embed_0", 192, kHidden, true));
    p.instfreq_embed_1 = TULMO_TRY(load_linear(w, "pi.instfreq_embed_1", kHidden, kHidden, true));
    p.corr_embed_0 = TULMO_TRY(load_linear(w, "pi.corr_embed_0", kLags, kHidden, true));
    p.corr_embed_1 = TULMO_TRY(load_linear(w, "pi.corr_embed_1", kHidden, kHidden, true));
    p.backbone = TULMO_TRY(build_block_stack(w, "pi.backbone", kPitchBackbone));
    p.head = TULMO_TRY(load_linear(w, "pi.head", kHidden, kPitchClasses, true));
    p.hidden_a.assign(kHidden, 0.0f);
    p.hidden_b.assign(kHidden, 0.0f);
    p.hidden_c.assign(kHidden, 0.0f);
    p.backbone_out.assign(kHidden, 0.0f);
    p.logits.assign(kPitchClasses, 0.0f);
    p.smoothed.assign(kPitchClasses - 3, 0.0f);
    reset_pitch_estimator(p);
    return p;
}

void reset_pitch_estimator(PitchEstimator& p) {
    std::fill_n(p.history.begin(), kResetZeros, 0.0f);
    p.history_len = kResetZeros;
    p.has_previous = false;
    reset_block_stack(p.backbone);
}

PitchEstimate estimate_pitch(PitchEstimator& p, std::span<const float> samples) {
    PitchEstimate r;
    const std::size_t n = std::min(samples.size(), kHistoryCapacity - p.history_len);
    std::copy_n(samples.begin(), n, p.history.begin() + p.history_len);
    p.history_len += n;
    if (p.history_len < kPitchFrame) return r;
    std::copy_n(p.history.begin(), kPitchFrame, p.frame.begin());
    std::copy(p.history.begin() + kPitchHop, p.history.begin() + p.history_len, p.history.begin());
    p.history_len -= kPitchHop;

    compute_features(p);
    r.has_value = true;
    r.log_energy = frame_log_energy(p);

    linear_forward(p.instfreq_embed_0, p.features_if, p.hidden_a);
    gelu_all(p.hidden_a);
    linear_forward(p.instfreq_embed_1, p.hidden_a, p.hidden_b);
    linear_forward(p.corr_embed_0, p.features_corr, p.hidden_a);
    gelu_all(p.hidden_a);
    linear_forward(p.corr_embed_1, p.hidden_a, p.hidden_c);
    for (std::size_t i = 0; i < kHidden; ++i) p.hidden_a[i] = gelu(p.hidden_b[i] + p.hidden_c[i]);
    if (!block_stack_step(p.backbone, p.hidden_a, p.backbone_out)) return r;
    linear_forward(p.head, p.backbone_out, p.logits);

    auto& prob = p.logits;
    softmax(prob);
    r.unvoiced = prob[0];
    prob[0] = -100.0f;  // class 0 never wins
    std::size_t best = 0;
    for (std::size_t j = 0; j < p.smoothed.size(); ++j) {
        p.smoothed[j] = prob[j] + prob[j + 1] + prob[j + 2] + prob[j + 3];
        if (p.smoothed[j] > p.smoothed[best]) best = j;
    }
    const float top = p.smoothed[best];
    const float below = best >= 97 ? p.smoothed[best - 96] : 0.0f;
    const float above = best <= 348 ? p.smoothed[best + 96] : 0.0f;
    std::size_t bin = best;
    for (std::size_t k = best + 1; k < best + 4; ++k)
        if (prob[k] > prob[bin]) bin = k;
    r.has_pitch = true;
    r.bin = static_cast<std::uint32_t>(bin);
    r.ratio_below = below / (top + 1e-6f);
    r.ratio_above = above / (top + 1e-6f);
    return r;
}

}  // namespace tulmo::vc
