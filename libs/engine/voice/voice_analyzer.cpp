/*
 * Every sample updates the peak, the clip count, the pitch tracker and four band filters, and
 * every 480th closes a frame. The detector's probability then decides whether the frame's sums
 * count as speech, as noise or not at all. Finishing takes ownership of the analyzer, sorts the
 * collected lists and reduces them to percentiles and ratios. A last partial frame reaches the
 * peak and clip count but no level. Detector, tracker and filters carry state onward, so blocks
 * must arrive in order.
 */
#include "engine/voice/voice_analyzer.h"

#include <algorithm>
#include <cmath>

namespace tulmo::engine {
namespace {

constexpr std::size_t kFrame = 480;
constexpr std::size_t kReserve = 1000;  // 10 s of frames

// Expects the sum of squares of one full frame: 4.8 is a mean of 0.01, an RMS of 0.1 and so -20
// dB. Silence gives -180 dB.
float level_db(double sum_sq) {
    return 20.0f * std::log10(std::max(static_cast<float>(std::sqrt(sum_sq / kFrame)), 1e-9f));
}

// Needs an ascending, non-empty list, as size() - 1 would wrap on an empty one. The index rounds
// down: q = 0.5 over four values picks index 1.
float percentile(const std::vector<float>& sorted, double q) {
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

// With both floors, two silent bands give 0 dB instead of a division by zero.
float band_ratio_db(double band, double mid) {
    return static_cast<float>(10.0 * std::log10(std::max(band, 1e-12) / std::max(mid, 1e-12)));
}

void end_frame(VoiceAnalyzer& a) {
    a.position = 0;
    const float v = a.detector->process(a.frame, a.detector_out);
    const double broadband = a.frame_energy[4];
    // Frames from 0.3 up to 0.6 are too uncertain for either side and are dropped.
    if (v >= 0.6f) {
        for (std::size_t k = 0; k < 5; ++k) a.speech_energy[k] += a.frame_energy[k];
        a.speech_samples += kFrame;
        a.speech_levels.push_back(level_db(broadband));
        // At most one pitch per speech frame, as the tracker stands at the frame's end.
        if (a.tracker.voiced) a.f0s.push_back(a.tracker.rate / a.tracker.period);
    } else if (v < 0.3f) {
        a.noise_levels.push_back(std::max(level_db(broadband), -90.0f));
    }
    a.frame_energy = {};
}

}  // namespace

std::unique_ptr<VoiceAnalyzer> new_voice_analyzer(std::uint32_t rate) {
    if (rate != 48000) return nullptr;
    auto a = std::make_unique<VoiceAnalyzer>();
    a->detector = new_light_suppressor();
    a->tracker = new_pitch_tracker(rate);
    constexpr std::array<std::array<float, 2>, 4> kEdges{
        {{80.0f, 250.0f}, {250.0f, 2000.0f}, {2000.0f, 5000.0f}, {5000.0f, 10000.0f}}};
    for (std::size_t b = 0; b < 4; ++b) {
        // Each band is a high-pass at an even index followed by its low-pass at the next odd one,
        // the order the feed loop relies on.
        design_biquad(a->bands[2 * b], BiquadKind::high_pass, 0, 48000.0f, kEdges[b][0], 0.707f);
        design_biquad(a->bands[2 * b + 1], BiquadKind::low_pass, 0, 48000.0f, kEdges[b][1], 0.707f);
    }
    a->speech_levels.reserve(kReserve);
    a->noise_levels.reserve(kReserve);
    a->f0s.reserve(kReserve);
    return a;
}

void feed_voice_analyzer(VoiceAnalyzer& a, std::span<const float> block) {
    for (const float x : block) {
        a.samples += 1;
        const float ax = std::fabs(x);
        if (ax > a.peak) a.peak = ax;  // a NaN never replaces the peak
        if (ax >= 0.999f) a.clipped += 1;
        push_pitch_sample(a.tracker, x);
        for (std::size_t b = 0; b < 4; ++b) {
            const double y = a.bands[2 * b + 1].process(a.bands[2 * b].process(x));
            a.frame_energy[b] += y * y;
        }
        a.frame_energy[4] += double(x) * double(x);
        // The detector gets 16-bit scale (0.5 becomes 16384), while all levels use the unscaled
        // sample.
        a.frame[a.position] = x * 32768.0f;
        if (++a.position == kFrame) end_frame(a);
    }
}

VoiceAnalysisValues finish_voice_analysis(std::unique_ptr<VoiceAnalyzer> a) {
    VoiceAnalysisValues v;
    if (!a) return v;
    std::sort(a->f0s.begin(), a->f0s.end());
    std::sort(a->speech_levels.begin(), a->speech_levels.end());
    std::sort(a->noise_levels.begin(), a->noise_levels.end());
    v.noise_db = a->noise_levels.empty() ? -90.0f : percentile(a->noise_levels, 0.2);
    if (a->speech_samples > 0) {
        const double rms = std::sqrt(a->speech_energy[4] / double(a->speech_samples));
        v.speech_db = std::max(20.0f * std::log10(std::max(float(rms), 1e-9f)), -90.0f);
    }
    // Without speech this is -90 minus the noise level: noise at -60 gives -30.
    v.snr_db = v.speech_db - v.noise_db;
    v.peak_db = std::max(20.0f * std::log10(std::max(a->peak, 1e-9f)), -90.0f);
    v.clipped = a->clipped;
    v.f0_hz = a->f0s.empty() ? 0.0f : percentile(a->f0s, 0.5);
    const double mid = a->speech_energy[1];
    v.low_db = band_ratio_db(a->speech_energy[0], mid);
    v.presence_db = band_ratio_db(a->speech_energy[2], mid);
    v.sibilance_db = band_ratio_db(a->speech_energy[3], mid);
    v.spread_db = a->speech_levels.empty()
                      ? 0.0f
                      : percentile(a->speech_levels, 0.9) - percentile(a->speech_levels, 0.1);
    v.speech_secs = static_cast<float>(double(a->speech_samples) / 48000.0);
    return v;
}

}  // namespace tulmo::engine
