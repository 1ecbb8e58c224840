/*
 * Checks the delay ring's indexing first, then the reverb built on it: scaled delays, the exact
 * time and level of the first echo, and the clearing of the tail. The expected numbers follow from
 * the ring's convention that `read(0)` returns the newest sample.
 */
#include "engine/voice/reverb.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/delay_ring.h"

namespace tulmo::engine {
namespace {

TEST(DelayRing, WritesAdvanceFirstAndReadsGoBackFromTheLastWrite) {
    DelayRing r(5 + 3);
    EXPECT_EQ(r.size(), 8u);
    EXPECT_EQ(r.mask(), 7u);
    // Ten writes into eight slots wrap round, so the position ends at 2 and the oldest two values
    // are gone.
    for (int i = 1; i <= 10; ++i) r.write(float(i));
    EXPECT_EQ(r.position(), 10u & 7u);
    EXPECT_EQ(r.read(0), 10.0f);
    EXPECT_EQ(r.read(3), 7.0f);
    // A quarter of the way from `read(2)` = 8 to `read(3)` = 7 is 7.75.
    EXPECT_FLOAT_EQ(r.read_lerp(2.25), 8.0f - 0.25f);
    r.clear();
    EXPECT_EQ(r.read(1), 0.0f);
    EXPECT_EQ(next_power_of_two(1924), 2048u);
    EXPECT_EQ(next_power_of_two(48012), 65536u);
    // The coefficient is computed in single precision.
    EXPECT_EQ(one_pole_coef(30.0f, 48000.0f), std::exp(-1.0f / (30.0f * 0.001f * 48000.0f)));
}

TEST(Reverb, DelaysFollowTheTuningsScaledInSinglePrecision) {
    const Reverb at44 = new_reverb(44100.0f);
    const std::uint64_t tunings[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(at44.combs[i].delay, tunings[i]);

    const Reverb r = new_reverb(48000.0f);
    // 1617 scales to exactly 1760, so a product rounded slightly low would be cut to 1759.
    const std::uint64_t combs[] = {1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760};
    const std::uint64_t allpasses[] = {605, 480, 371, 244};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r.combs[i].delay, combs[i]);
        EXPECT_EQ(r.combs[i].ring.size(), next_power_of_two(combs[i] + 4));
    }
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.allpasses[i].delay, allpasses[i]);
    EXPECT_EQ(r.pre_delay, 960u);
    EXPECT_EQ(r.pre_ring.size(), 4096u);
}

TEST(Reverb, ImpulseGivesHalfDryAndTheFirstEchoAt2174) {
    Reverb r = new_reverb(48000.0f);
    set_reverb_params(r, 1.0f, 0.5f);
    std::vector<float> y(2200, 0.0f);
    y[0] = 1.0f;
    for (float& v : y) v = process_reverb_sample(r, v);
    EXPECT_FLOAT_EQ(y[0], 0.5f);
    for (std::size_t i = 1; i < 2174; ++i) ASSERT_EQ(y[i], 0.0f) << i;
    // The pre-delay of 960 plus the shortest comb, 1214, gives 2174. The level is 0.015 * 3 =
    // 0.045, since four allpasses flip the sign an even number of times.
    EXPECT_NEAR(y[2174], 0.045f, 1e-7);
}

TEST(Reverb, SizeSetsFeedbackAndDampAndSwitchingOffClearsTheTail) {
    Reverb r = new_reverb(48000.0f);
    set_reverb_params(r, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(r.feedback, 0.98f);
    EXPECT_FLOAT_EQ(r.damp, 0.25f);
    set_reverb_params(r, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(r.feedback, 0.7f);
    EXPECT_FLOAT_EQ(r.damp, 0.45f);
    EXPECT_FLOAT_EQ(r.dry_gain, 0.75f);

    for (int i = 0; i < 3000; ++i) process_reverb_sample(r, i == 0 ? 1.0f : 0.0f);
    set_reverb_params(r, 0.5f, 0.3f);  // the size alone clears nothing
    bool tail = false;
    // Once a nonzero output is found, the `||` skips the remaining calls.
    for (int i = 0; i < 2000; ++i) tail = tail || process_reverb_sample(r, 0.0f) != 0.0f;
    EXPECT_TRUE(tail);
    set_reverb_params(r, 0.0f, 0.3f);
    EXPECT_EQ(process_reverb_sample(r, 0.25f), 0.25f);  // off: untouched
    set_reverb_params(r, 0.5f, 0.3f);
    // 5000 samples outlast the pre-delay plus the longest comb, 2720, so leftover sound in those
    // rings would have time to come out.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(process_reverb_sample(r, 0.0f), 0.0f) << i;
}

}  // namespace
}  // namespace tulmo::engine
