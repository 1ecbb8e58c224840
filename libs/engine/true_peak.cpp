#include "engine/true_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tulmo::engine {

namespace {

constexpr unsigned kTaps = 49;
// Coefficients this small are left out of the sub-filters, as the library
// leaves them out.
constexpr double kAlmostZero = 0.000001;
// Frames per channel converted and filtered at a time: with the history,
// a piece of doubles stays in the core's L1 and L2 caches.
constexpr std::size_t kPiece = 4096;
// Outputs computed side by side, their sums held in registers across taps.
constexpr std::size_t kLanes = 8;

unsigned oversampling(std::uint32_t rate) {
    if (rate < 96000) return 4;
    if (rate < 192000) return 2;
    return 1;
}

// The library's peak rule: the larger of v and -v, kept when above the peak.
float with_peak(float peak, double sum) {
    const float v = static_cast<float>(sum);
    const float magnitude = v > -v ? v : -v;
    return magnitude > peak ? magnitude : peak;
}

}  // namespace

TruePeakMeter::TruePeakMeter(unsigned channels, std::uint32_t sample_rate)
    : m_channels(channels), m_true_peak(channels, 0.0f), m_sample_peak(channels, 0.0) {
    const unsigned factor = oversampling(sample_rate);
    if (factor > 1) {
        m_phases.resize(factor);
        const double middle = static_cast<double>(kTaps - 1) / 2.0;
        for (unsigned j = 0; j < kTaps; ++j) {
            const double m = static_cast<double>(j) - middle;
            double c = 1.0;
            if (std::fabs(m) > kAlmostZero)
                c = std::sin(m * std::numbers::pi / factor) / (m * std::numbers::pi / factor);
            c *= 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (kTaps - 1)));
            if (std::fabs(c) <= kAlmostZero) continue;
            m_phases[j % factor].coeff.push_back(c);
            m_phases[j % factor].back.push_back(j / factor);
        }
        // The library's delay line holds ceil(taps / factor) samples, the
        // newest among them.
        m_history = (kTaps + factor - 1) / factor - 1;
    }
    m_work.assign(channels, std::vector<double>(m_history + kPiece, 0.0));
}

void TruePeakMeter::add(const float* samples, std::size_t frames) {
    for (std::size_t done = 0; done < frames; done += kPiece) {
        const std::size_t n = std::min(kPiece, frames - done);
        for (unsigned c = 0; c < m_channels; ++c)
            add_channel(samples ? samples + done * m_channels : nullptr, n, c);
    }
}

void TruePeakMeter::add_channel(const float* samples, std::size_t frames, unsigned channel) {
    std::vector<double>& work = m_work[channel];
    double* in = work.data() + m_history;
    double sample_peak = m_sample_peak[channel];
    for (std::size_t i = 0; i < frames; ++i) {
        const double x = samples ? samples[i * m_channels + channel] : 0.0;
        in[i] = x;
        if (x > sample_peak)
            sample_peak = x;
        else if (-x > sample_peak)
            sample_peak = -x;
    }
    m_sample_peak[channel] = sample_peak;

    // Each output sums its coefficients in the library's order, without
    // fused multiply-adds (this file is built with -ffp-contract=off).
    float peak = m_true_peak[channel];
    for (const Phase& p : m_phases) {
        const std::size_t taps = p.coeff.size();
        std::size_t i = 0;
        for (; i + kLanes <= frames; i += kLanes) {
            double sum[kLanes] = {};
            for (std::size_t t = 0; t < taps; ++t) {
                const double c = p.coeff[t];
                const double* x = in + i - p.back[t];
                for (std::size_t q = 0; q < kLanes; ++q) sum[q] += x[q] * c;
            }
            for (std::size_t q = 0; q < kLanes; ++q) peak = with_peak(peak, sum[q]);
        }
        for (; i < frames; ++i) {
            double sum = 0.0;
            for (std::size_t t = 0; t < taps; ++t) sum += in[i - p.back[t]] * p.coeff[t];
            peak = with_peak(peak, sum);
        }
    }
    m_true_peak[channel] = peak;
    // The newest inputs become the history of the next piece.
    std::copy(in + frames - m_history, in + frames, work.data());
}

double TruePeakMeter::peak(unsigned channel) const {
    return std::max(static_cast<double>(m_true_peak[channel]), m_sample_peak[channel]);
}

}  // namespace tulmo::engine
