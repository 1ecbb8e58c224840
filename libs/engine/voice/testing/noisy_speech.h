#pragma once

// Speech in noise and what a clean-up did to it: white or pink noise mixed
// at a given SNR, run through a voice chain, and the figures people compare
// clean-ups by (noise left in the pauses, the loudest the pauses ever got
// against the input, the speech level, the segmental SNR). Header-only, so the
// voice tests and the voice-quality benchmark measure the same way.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/voice/delay_ring.h"
#include "engine/voice/voice_chain.h"

namespace tulmo::engine::testing {

inline constexpr std::size_t kQualityFrame = 480;  // 10 ms at 48000 Hz

inline double energy(std::span<const float> x) {
    double s = 0;
    for (float v : x) s += double(v) * v;
    return s;
}
inline double power_db(double sum, std::size_t n) {
    return 10.0 * std::log10(std::max(sum / double(std::max<std::size_t>(n, 1)), 1e-20));
}

// Seeded noise of RMS 1: white, or pink (-3 dB per octave, Paul Kellet's
// filter on the same white source).
inline std::vector<float> unit_noise(std::size_t n, bool pink, std::uint32_t seed) {
    std::vector<float> x(n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = next_noise(seed);
        if (!pink) {
            x[i] = float(w);
            continue;
        }
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        x[i] = float(b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        b6 = w * 0.115926;
    }
    const double rms = std::sqrt(energy(x) / double(std::max<std::size_t>(n, 1)));
    for (float& v : x) v = float(v / std::max(rms, 1e-12));
    return x;
}

// Frame levels (dBFS) of the clean speech, one per 10 ms.
inline std::vector<double> frame_levels(const std::vector<float>& clean) {
    std::vector<double> l;
    for (std::size_t f = 0; f + kQualityFrame <= clean.size(); f += kQualityFrame)
        l.push_back(power_db(energy({clean.data() + f, kQualityFrame}), kQualityFrame));
    return l;
}

// The speech's active level: the power mean of frames within 25 dB of the
// loudest frame.
inline double active_level_db(const std::vector<double>& levels) {
    double top = -200, sum = 0;
    std::size_t n = 0;
    for (double l : levels) top = std::max(top, l);
    for (double l : levels)
        if (l > top - 25) sum += std::pow(10.0, l / 10), ++n;
    return 10 * std::log10(std::max(sum / double(std::max<std::size_t>(n, 1)), 1e-20));
}

struct NoisyMix {
    std::vector<float> clean, noise, mixed;
    std::vector<bool> speech, pause;  // per 10 ms frame
};

// `clean` plus noise `snr_db` below its active level. Speech frames lie within
// 15 dB of the active level; pause frames have no clean sound above -70 dBFS
// within 200 ms on either side (the gate's hold and the tails of words are
// not pauses).
inline NoisyMix mix_noise(std::vector<float> clean, bool pink, double snr_db,
                          std::uint32_t seed = 99) {
    clean.resize(clean.size() / kQualityFrame * kQualityFrame);
    NoisyMix m;
    const auto levels = frame_levels(clean);
    const double active = active_level_db(levels);
    const float g = float(std::pow(10.0, (active - snr_db) / 20.0));
    m.noise = unit_noise(clean.size(), pink, seed);
    for (float& v : m.noise) v *= g;
    m.mixed = clean;
    for (std::size_t i = 0; i < clean.size(); ++i) m.mixed[i] += m.noise[i];
    const std::size_t frames = levels.size();
    m.speech.assign(frames, false);
    m.pause.assign(frames, false);
    for (std::size_t f = 0; f < frames; ++f) {
        m.speech[f] = levels[f] > active - 15;
        bool quiet = true;
        for (std::size_t k = f >= 20 ? f - 20 : 0; k < std::min(frames, f + 21) && quiet; ++k)
            quiet = levels[k] < -70;
        m.pause[f] = quiet;
    }
    m.clean = std::move(clean);
    return m;
}

// The chain over `x` in 480-sample blocks, its output moved back by its
// latency so sample i lines up with input sample i (the tail is silence).
inline std::vector<float> run_aligned(VoiceChain& c, const std::vector<float>& x) {
    std::vector<float> y(x.size() + 8 * kQualityFrame, 0.0f);
    std::copy(x.begin(), x.end(), y.begin());
    for (std::size_t f = 0; f + kQualityFrame <= y.size(); f += kQualityFrame)
        run_voice_chain(c, {y.data() + f, kQualityFrame});
    const std::size_t lat = latency_samples(c);
    std::vector<float> out(x.size(), 0.0f);
    for (std::size_t i = 0; i < x.size() && i + lat < y.size(); ++i) out[i] = y[i + lat];
    return out;
}

struct Quality {
    double pause_drop_db = 0;  // input pause noise over output pause noise, after 1 s
    double worst_rise_db = 0;  // the loudest 100 ms of pause against the input's, any time
    double speech_db = 0;      // output level over the speech frames
    double segsnr_gain_db = 0;
};

// Segmental SNR over the speech frames, each frame's figure held to -10..35 dB.
inline double segmental_snr(const std::vector<float>& ref, const std::vector<float>& test,
                            const std::vector<bool>& speech) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t f = 0; f < speech.size(); ++f) {
        if (!speech[f]) continue;
        double s = 0, e = 0;
        for (std::size_t i = f * kQualityFrame; i < (f + 1) * kQualityFrame; ++i) {
            s += double(ref[i]) * ref[i];
            e += double(test[i] - ref[i]) * (test[i] - ref[i]);
        }
        sum += std::clamp(10 * std::log10(std::max(s, 1e-20) / std::max(e, 1e-20)), -10.0, 35.0);
        ++n;
    }
    return n ? sum / double(n) : 0.0;
}

// `out` is the chain's aligned output of m.mixed, `ref` its aligned output of
// m.clean alone (the same chain settings on a fresh chain): what the chain
// makes of the voice, against which what it left of the noise is measured.
inline Quality measure_quality(const NoisyMix& m, const std::vector<float>& out,
                               const std::vector<float>& ref) {
    Quality q;
    const std::size_t frames = m.pause.size();
    const std::size_t after = 100;  // 1 s
    double in_p = 0, out_p = 0, sp = 0;
    std::size_t n_sp = 0;
    q.worst_rise_db = -200;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::span<const float> xi{m.mixed.data() + f * kQualityFrame, kQualityFrame};
        const std::span<const float> yo{out.data() + f * kQualityFrame, kQualityFrame};
        if (m.pause[f] && f >= after) in_p += energy(xi), out_p += energy(yo);
        if (m.speech[f]) sp += energy(yo), ++n_sp;
        // Windows of ten pause frames in a row, from the first frame on.
        if (f + 10 <= frames &&
            std::all_of(m.pause.begin() + std::ptrdiff_t(f),
                        m.pause.begin() + std::ptrdiff_t(f + 10), [](bool p) { return p; })) {
            const std::span<const float> wx{m.mixed.data() + f * kQualityFrame, 10 * kQualityFrame};
            const std::span<const float> wy{out.data() + f * kQualityFrame, 10 * kQualityFrame};
            q.worst_rise_db = std::max(q.worst_rise_db,
                                       10 * std::log10(std::max(energy(wy), 1e-20) / energy(wx)));
        }
    }
    q.pause_drop_db = 10 * std::log10(in_p / std::max(out_p, 1e-20));
    q.speech_db = power_db(sp, n_sp * kQualityFrame);
    q.segsnr_gain_db =
        segmental_snr(ref, out, m.speech) - segmental_snr(m.clean, m.mixed, m.speech);
    return q;
}

// The whole measurement for one setting: fresh chains for the noisy and the
// clean run.
inline Quality chain_quality(const NoisyMix& m, const CleanParams& clean) {
    auto noisy = build_voice_chain(48000);
    configure_voice_chain(*noisy, clean, std::nullopt);
    auto dry = build_voice_chain(48000);
    configure_voice_chain(*dry, clean, std::nullopt);
    return measure_quality(m, run_aligned(*noisy, m.mixed), run_aligned(*dry, m.clean));
}

}  // namespace tulmo::engine::testing
