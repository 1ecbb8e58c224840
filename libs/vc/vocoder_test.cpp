/*
 * Checks the vocoder's pulse timing, silence and reset with weights that make its output
 * predictable. ZeroHeads builds the vocoder and runs it past the prenet's start-up, and
 * predicted_crossings replays the phase arithmetic from the same generator state to say where
 * pulses belong. The tests compare those positions, or the spacing found by peaks, with the
 * rendered samples.
 */
#include "vc/vocoder.h"

#include <cmath>

#include <gtest/gtest.h>

#include "vc/testing/shared_model.h"

namespace tulmo::vc {
namespace {

// With zero generator heads every pulse is a windowed unit impulse at the
// middle of its span, the post-filter a unit impulse and the noise silent.
struct ZeroHeads {
    SourceFilterVocoder v = build_vocoder(testing::zero_heads_weights()).value();
    std::vector<float> features = std::vector<float>(256, 0.1f);

    // Output of `steps` producing steps at f0, after the prenet's start-up.
    std::vector<float> run(float f0, int steps, std::uint64_t* rng_at_start = nullptr) {
        std::vector<float> out(240), all;
        EXPECT_FALSE(vocoder_synthesize(v, features, f0, out));
        EXPECT_FALSE(vocoder_synthesize(v, features, f0, out));
        // No value has been drawn during the two start-up calls, so the saved state is the one
        // that yields the starting phase.
        if (rng_at_start) *rng_at_start = v.rng_state;
        for (int s = 0; s < steps; ++s) {
            EXPECT_TRUE(vocoder_synthesize(v, features, f0, out));
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
};

// Uses the same double phase and float wrap as pulse_train so that rounding agrees. Positions
// count from the first producing step: a wrap at l = 0 of step 1 with fraction 0.5 gives 240 + 0 -
// 1 + 0.5 = 239.5.
std::vector<double> predicted_crossings(std::uint64_t rng, float f0, int steps) {
    SourceFilterVocoder tmp;
    tmp.rng_state = rng;
    const float u = vocoder_draw(tmp);
    double phase = u;
    float wrapped = std::fmod(u, 1.0f);
    const float inc = f0 / 24000.0f;
    std::vector<double> c;
    for (int s = 0; s < steps; ++s)
        for (int l = s == 0 ? 1 : 0; l < 240; ++l) {
            phase += inc;
            const float o = static_cast<float>(std::fmod(phase, 1.0));
            if (wrapped > o) c.push_back(240.0 * s + l - 1 + (1 - wrapped) / (1 - wrapped + o));
            wrapped = o;
        }
    return c;
}

std::vector<std::size_t> peaks(const std::vector<float>& y, float rel) {
    float mx = 0;
    for (float v : y) mx = std::max(mx, std::fabs(v));
    std::vector<std::size_t> p;
    for (std::size_t i = 1; i + 1 < y.size(); ++i)
        if (y[i] > rel * mx && y[i] >= y[i - 1] && y[i] > y[i + 1]) p.push_back(i);
    return p;
}

TEST(Vocoder, PulsesPeakWhereTheirCrossingsSay) {
    ZeroHeads z;
    std::uint64_t rng = 0;
    const auto y = z.run(150.0f, 8, &rng);
    const auto crossings = predicted_crossings(rng, 150.0f, 8);
    ASSERT_GE(crossings.size(), 10u);
    int checked = 0;
    for (double c : crossings) {
        // The impulse sits at index 256 of its span and the output runs one sample behind the
        // source, hence 257.
        const auto at = static_cast<long>(std::lround(c + 257));
        if (at + 3 >= long(y.size())) continue;
        long best = at - 3;
        for (long i = at - 3; i <= at + 3; ++i)
            if (y[i] > y[best]) best = i;
        EXPECT_LE(std::labs(best - at), 1) << c;
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

TEST(Vocoder, PulseRatesAndSilence) {
    {
        ZeroHeads z;
        const auto p = peaks(z.run(100.0f, 10), 0.5f);
        ASSERT_GE(p.size(), 8u);
        for (std::size_t i = 1; i < p.size(); ++i) EXPECT_NEAR(double(p[i] - p[i - 1]), 240.0, 1.0);
    }
    {
        ZeroHeads z;
        const auto y = z.run(2400.0f, 4);
        // The first pulse peaks only after about 257 samples, so 300 are skipped; the remaining
        // 660 hold about 66 periods of 10 samples.
        const auto p = peaks(std::vector<float>(y.begin() + 300, y.end()), 0.5f);
        ASSERT_GE(p.size(), 50u);
        for (std::size_t i = 1; i < p.size(); ++i) EXPECT_NEAR(double(p[i] - p[i - 1]), 10.0, 1.0);
    }
    {
        ZeroHeads z;
        for (float v : z.run(0.0f, 5)) ASSERT_EQ(v, 0.0f);
    }
}

TEST(Vocoder, ResetKeepsTheGeneratorAndNoise) {
    ZeroHeads z;
    z.run(120.0f, 3);
    const auto rng = z.v.rng_state;
    const auto noise = z.v.noise;
    reset_vocoder(z.v);
    EXPECT_EQ(z.v.rng_state, rng);
    EXPECT_EQ(z.v.noise, noise);
    // A zero count makes the next producing step draw its phase anew, although the generator
    // itself runs on.
    EXPECT_EQ(z.v.frame_count, 0u);
    for (float v : z.v.output) ASSERT_EQ(v, 0.0f);
    for (float v : z.v.prev_post_filter) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace tulmo::vc
