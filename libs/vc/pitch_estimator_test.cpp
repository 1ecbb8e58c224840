#include "vc/pitch_estimator.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "vc/testing/shared_model.h"

namespace tulmo::vc {
namespace {

PitchEstimator fresh() {
    auto p = build_pitch_estimator(testing::shared_weights());
    if (!p) ADD_FAILURE() << p.error().text();
    return std::move(*p);
}

TEST(PitchEstimator, HistoryAndFirstValues) {
    PitchEstimator p = fresh();
    std::vector<float> x(160, 0.0f);
    const std::size_t want_len[] = {360, 520, 520, 520, 520};
    for (int call = 0; call < 5; ++call) {
        const auto r = estimate_pitch(p, x);
        EXPECT_EQ(p.history_len, want_len[call]) << call;
        EXPECT_EQ(r.has_value, call >= 2) << call;
        EXPECT_EQ(r.has_pitch, call >= 3) << call;
    }
    reset_pitch_estimator(p);
    EXPECT_EQ(p.history_len, 200u);
    EXPECT_FALSE(p.has_previous);
}

TEST(PitchEstimator, SilenceFeatures) {
    PitchEstimator p = fresh();
    std::vector<float> x(160, 0.0f);
    PitchEstimate r;
    for (int i = 0; i < 4; ++i) r = estimate_pitch(p, x);
    for (int i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(p.features_if[i], -5.0f);
    for (int i = 64; i < 192; ++i) EXPECT_EQ(p.features_if[i], 0.0f);
    for (float v : p.features_corr) EXPECT_EQ(v, 0.0f);
    EXPECT_FLOAT_EQ(r.log_energy, -1.5f);
}

TEST(PitchEstimator, DifferenceFunctionEqualsDirectSum) {
    PitchEstimator p = fresh();
    std::mt19937 g(3);
    std::normal_distribution<float> d(0.0f, 0.3f);
    for (int call = 0; call < 4; ++call) {
        std::vector<float> x(160);
        for (auto& v : x) v = d(g);
        if (!estimate_pitch(p, x).has_value) continue;
        for (std::size_t i = 0; i < 256; ++i) {
            const std::size_t tau = i + 1;
            double sum = 0.0;
            for (std::size_t k = 0; k < 304; ++k) {
                const double diff = double(p.frame[256 + k]) - p.frame[256 + k - tau];
                sum += diff * diff;
            }
            ASSERT_NEAR(p.features_corr[i], std::sqrt(sum / 152.0), 1e-3) << call << " " << i;
        }
    }
    // A 200 Hz sine repeats every 80 samples: lags 80, 160, 240.
    PitchEstimator s = fresh();
    std::size_t n = 0;
    for (int call = 0; call < 6; ++call) {  // until the reset zeros have left the frame
        std::vector<float> x(160);
        for (auto& v : x)
            v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 200.0 * double(n++) / 16000.0));
        estimate_pitch(s, x);
    }
    const float peak = *std::max_element(s.features_corr.begin(), s.features_corr.end());
    for (int i : {79, 159, 239}) EXPECT_LT(s.features_corr[i], 0.01f * peak) << i;
    EXPECT_GT(s.features_corr[39], 0.5f * peak);
}

// The head made to put its probability where the test wants it.
PitchEstimate with_peaks(std::vector<std::pair<int, float>> peaks) {
    ModelWeights w = testing::shared_weights();
    auto& hw = w.tensors.at("pi.head.weight").data;
    std::fill(hw.begin(), hw.end(), 0.0f);
    auto& hb = w.tensors.at("pi.head.bias").data;
    std::fill(hb.begin(), hb.end(), 0.0f);
    for (auto [k, v] : peaks) hb[k] = v;
    PitchEstimator p = build_pitch_estimator(w).value();
    std::vector<float> x(160, 0.0f);
    PitchEstimate r;
    for (int i = 0; i < 4; ++i) r = estimate_pitch(p, x);
    EXPECT_TRUE(r.has_pitch);
    return r;
}

TEST(PitchEstimator, OctaveRatiosAtTheEdges) {
    // Peak at 99 puts the best four-class window at H = 96: H − 96 = 0 would
    // be a valid index, yet below counts only from H = 97.
    auto r = with_peaks({{99, 20.0f}, {2, 19.0f}});
    EXPECT_EQ(r.bin, 99u);
    EXPECT_EQ(r.ratio_below, 0.0f);
    r = with_peaks({{100, 20.0f}, {2, 19.0f}});  // H = 97: below = smoothed[1]
    EXPECT_GT(r.ratio_below, 0.1f);
    r = with_peaks({{352, 20.0f}, {447, 19.0f}});  // H = 349
    EXPECT_EQ(r.ratio_above, 0.0f);
    r = with_peaks({{351, 20.0f}, {447, 19.0f}});  // H = 348: above = smoothed[444]
    EXPECT_GT(r.ratio_above, 0.1f);
    r = with_peaks({{0, 30.0f}, {200, 5.0f}});
    EXPECT_GT(r.unvoiced, 0.99f);
    EXPECT_EQ(r.bin, 200u);  // class 0 never wins
}

}  // namespace
}  // namespace tulmo::vc
