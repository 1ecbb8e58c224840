/*
 * Builds a table of filter rows once and then convolves the recent input with a row blended from
 * two neighbours. The constructor fixes taps, length and ratio; afterwards only history and
 * position change, and these carry a stream across calls. Resetting clears just those two, so a
 * resampler can be reused without rebuilding its table.
 */
#include "vc/vc_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tulmo::vc {
namespace {

// 256 intervals need 257 rows, because interpolation also reads the row after the last interval.
constexpr std::size_t kPhases = 257;
constexpr double kBeta = 8.0;

}  // namespace

double bessel_i0(double x) {
    const double q = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 39; ++k) {
        // Each term follows from the previous one by the factor (x²/4) / k², so no factorial is
        // formed.
        term = term * q / (static_cast<double>(k) * k);
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

VcResampler new_vc_resampler(std::uint32_t in_rate, std::uint32_t out_rate, std::uint64_t quality) {
    VcResampler r;
    r.ratio = static_cast<double>(out_rate) / static_cast<double>(in_rate);
    const double cut = std::min(r.ratio, 1.0);
    // Downsampling widens the filter: 48000 to 16000 at quality 32 gives 16 / (1/3) = 48. Both
    // rates must be nonzero.
    const auto h = static_cast<std::uint64_t>(std::ceil(static_cast<double>(quality) * 0.5 / cut));
    r.half_length = h;
    const double fc = 0.94 * cut;
    const double d = bessel_i0(kBeta);
    const std::size_t width = 2 * h;
    r.taps.assign(kPhases * width, 0.0f);
    for (std::size_t p = 0; p < kPhases; ++p) {
        const double frac = static_cast<double>(p) / 256.0;
        float* row = r.taps.data() + p * width;
        for (std::size_t m = 0; m < width; ++m) {
            // Distance from the filter centre in input samples; at phase 0 the centre is tap h -
            // 1.
            const double t = static_cast<double>(m) - static_cast<double>(h) + 1.0 - frac;
            const double x = t / static_cast<double>(h);
            const double window =
                std::fabs(x) >= 1.0 ? 0.0 : bessel_i0(kBeta * std::sqrt(1.0 - x * x)) / d;
            // At t = 0 the quotient would be 0/0; its limit is fc.
            const double kernel =
                std::fabs(t) < 1e-12 ? fc
                                     : std::sin(std::numbers::pi * fc * t) / (std::numbers::pi * t);
            row[m] = static_cast<float>(window * kernel);
        }
        float s = 0.0f;
        for (std::size_t m = 0; m < width; ++m) s += row[m];
        if (std::fabs(s) > 1e-6f)
            for (std::size_t m = 0; m < width; ++m) row[m] /= s;  // unit gain at DC
    }
    r.history.assign(width, 0.0f);
    r.position = 0.0;
    return r;
}

void vc_resample(VcResampler& r, std::span<const float> input, std::vector<float>& output) {
    const std::size_t width = r.history.size();
    const double step = 1.0 / r.ratio;
    for (float x : input) {
        std::copy(r.history.begin() + 1, r.history.end(), r.history.begin());
        r.history[width - 1] = x;
        // Position counts input samples, so at 48000 to 16000 the step is 3 and one output falls
        // on every third input.
        while (r.position < 1.0) {
            const double e = r.position * 256.0;
            const std::size_t i =
                std::min<std::size_t>(static_cast<std::size_t>(std::floor(e)), 255);
            const float f = static_cast<float>(e - static_cast<double>(i));
            const float* a = r.taps.data() + i * width;
            const float* b = a + width;
            float y = 0.0f;
            for (std::size_t j = 0; j < width; ++j) y += ((b[j] - a[j]) * f + a[j]) * r.history[j];
            output.push_back(y);
            r.position += step;
        }
        r.position -= 1.0;
    }
}

void reset_vc_resampler(VcResampler& r) {
    std::fill(r.history.begin(), r.history.end(), 0.0f);
    r.position = 0.0;
}

}  // namespace tulmo::vc
