/*
 * Checks the resampler's lengths, delay, gain and filtering through its public functions. The
 * helpers run a whole signal through a resampler and measure a tone's output level, so the tests
 * can compare sample counts, peak positions and decibels.
 */
#include "vc/vc_resampler.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace tulmo::vc {
namespace {

// Takes the resampler by value, so the caller's history and position stay as they were.
std::vector<float> run(VcResampler r, std::span<const float> x) {
    std::vector<float> out;
    vc_resample(r, x, out);
    return out;
}

double tone_level_db(std::uint32_t in_rate, std::uint32_t out_rate, double hz) {
    VcResampler r = new_vc_resampler(in_rate, out_rate, 32);
    std::vector<float> x(in_rate);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(2 * M_PI * hz * i / in_rate));
    const auto y = run(r, x);
    double sum = 0.0;
    std::size_t n = 0;
    // Skips the first quarter, where the filter is still filling from zeros. A full-scale sine has
    // mean square 0.5, so 0 dB means unit gain.
    for (std::size_t i = y.size() / 4; i < y.size(); ++i, ++n) sum += double(y[i]) * y[i];
    return 10 * std::log10(sum / n / 0.5);
}

TEST(VcResampler, HalfLengthsAndRatios) {
    struct Case {
        std::uint32_t in, out;
        // For 44100 to 16000: 16 × 44100 / 16000 = 44.1, rounded up to 45. Upsampling keeps 16.
        std::uint64_t h;
    } cases[] = {{48000, 16000, 48}, {44100, 16000, 45}, {24000, 48000, 16}, {16000, 16000, 16}};
    for (const auto& c : cases) {
        VcResampler r = new_vc_resampler(c.in, c.out, 32);
        EXPECT_EQ(r.half_length, c.h) << c.in << "→" << c.out;
        EXPECT_EQ(r.taps.size(), 257u * 2 * c.h);
    }
    std::vector<float> x(3000, 0.5f);
    EXPECT_EQ(run(new_vc_resampler(16000, 16000, 32), x).size(), 3000u);
    EXPECT_EQ(run(new_vc_resampler(48000, 16000, 32), x).size(), 1000u);
    EXPECT_EQ(run(new_vc_resampler(24000, 48000, 32), x).size(), 6000u);
    EXPECT_TRUE(run(new_vc_resampler(48000, 16000, 32), {}).empty());
}

TEST(VcResampler, DelayDcAndChunking) {
    // Equal rates: an impulse comes out H = 16 samples later.
    std::vector<float> imp(64, 0.0f);
    imp[0] = 1.0f;
    const auto y = run(new_vc_resampler(16000, 16000, 32), imp);
    const auto peak = std::max_element(
        y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - y.begin(), 16);
    for (auto [in, out] : {std::pair{48000u, 16000u}, {24000u, 48000u}, {44100u, 16000u}}) {
        std::vector<float> dc(2000, 1.0f);
        const auto z = run(new_vc_resampler(in, out, 32), dc);
        // Only the second half is checked, once the history holds nothing but ones.
        for (std::size_t i = z.size() / 2; i < z.size(); ++i) ASSERT_NEAR(z[i], 1.0f, 2e-6) << in;
        std::mt19937 g(in);
        std::normal_distribution<float> d;
        std::vector<float> noise(5000);
        for (auto& v : noise) v = d(g);
        VcResampler one = new_vc_resampler(in, out, 32);
        // Copied before either is used, so both start from the same state.
        VcResampler each = one;
        std::vector<float> a, b;
        vc_resample(one, noise, a);
        for (float v : noise) vc_resample(each, std::span<const float>(&v, 1), b);
        // Exact equality: splitting the input must not change even the rounding.
        EXPECT_EQ(a, b);
    }
}

TEST(VcResampler, StopbandAndPassband) {
    // 12000 Hz lies above the 8000 Hz limit of the output and would fold back to 4000 Hz if it
    // were not filtered out.
    EXPECT_LT(tone_level_db(48000, 16000, 12000.0), -90.0);
    EXPECT_NEAR(tone_level_db(48000, 16000, 1000.0), 0.0, 0.01);
    EXPECT_GT(bessel_i0(8.0), 427.56);
    EXPECT_LT(bessel_i0(8.0), 427.57);
}

}  // namespace
}  // namespace tulmo::vc
