/*
 * Checks that the clamp leaves the neutral record alone, pulls numbers into range and turns values
 * that are not finite into the neutral one.
 */
#include "engine/voice/clean_params.h"

#include <limits>

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(CleanParams, NeutralRecordIsUnchangedByTheClamp) {
    const CleanParams p;
    EXPECT_EQ(p.voice_gate_sensitivity, 0.5f);
    EXPECT_EQ(p.gate_db, -90.0f);
    EXPECT_EQ(p.gate_depth, 1.0f);
    EXPECT_EQ(p.engine, CleanEngine::Ai);
    // Compares whole records, so a default outside its own range would fail here.
    EXPECT_EQ(clamp_clean_params(p), p);
}

TEST(CleanParams, ClampMakesEveryValueSafe) {
    struct Case {
        float in, want;
    };
    // Covers both sides of the off switch: 10 rises to 30 while 0 and -5 give 0. Infinity also
    // gives 0, not the upper limit of 400.
    for (auto [in, want] :
         {Case{10, 30}, {0, 0}, {-5, 0}, {kNan, 0}, {1000, 400}, {kInf, 0}, {85, 85}}) {
        CleanParams p;
        p.low_cut_hz = in;
        EXPECT_EQ(clamp_clean_params(p).low_cut_hz, want) << in;
    }
    for (auto [in, want] : {Case{0, -10}, {kNan, -90}, {-200, -90}, {-40, -40}}) {
        CleanParams p;
        p.gate_db = in;
        EXPECT_EQ(clamp_clean_params(p).gate_db, want) << in;
    }
    CleanParams p;
    p.denoise = 7;
    p.body = -1;
    p.deesser = kNan;
    p.voice_gate_sensitivity = kNan;
    p.gate_depth = kNan;
    p.eq = {20, -20, kNan, 3, -kInf};
    p.engine = CleanEngine::Light;
    p.voice_gate = true;
    const auto c = clamp_clean_params(p);
    EXPECT_EQ(c.denoise, 1.0f);
    EXPECT_EQ(c.body, 0.0f);
    EXPECT_EQ(c.deesser, 0.0f);
    EXPECT_EQ(c.voice_gate_sensitivity, 0.5f);
    EXPECT_EQ(c.gate_depth, 1.0f);
    // Finite values stop at the limits, but minus infinity becomes 0, not -12.
    EXPECT_EQ(c.eq, (std::array<float, 5>{12, -12, 0, 3, 0}));
    EXPECT_EQ(c.engine, CleanEngine::Light);
    EXPECT_TRUE(c.voice_gate);
}

}  // namespace
}  // namespace tulmo::engine
