/*
 * Pins down the neutral effect record and the limits that clamping applies to it. Each clamp test
 * fills a record, passes it through clamp_effects and compares the returned copy: values beyond
 * both ends, values already in range, and NaN or infinity. Since the bounds are written out as
 * numbers here, changing a limit means changing these tests too.
 */
#include "engine/effects.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

TEST(Effects, NeutralRecord) {
    const Effects e;
    EXPECT_EQ(e.semitones, 0.0f);
    EXPECT_EQ(e.speed, 1.0f);
    EXPECT_EQ(e.gain, 0.0f);
    EXPECT_EQ(e.fade_in_ms, 0u);
    EXPECT_FALSE(e.reverse);
    EXPECT_EQ(e, kNeutralEffects);
    Effects other;
    other.muffle = 0.5f;
    EXPECT_NE(e, other);
    // Neutral values must lie inside their ranges, or clamping would switch an effect on.
    EXPECT_EQ(clamp_effects(e), e);
}

TEST(Effects, ClampMovesEachFieldToItsNearestBound) {
    Effects low;
    low.semitones = -30;
    low.speed = 0.1f;
    low.reverb = -1;
    low.bass = -30;
    low.treble = -30;
    low.gain = -30;
    low.radio = -1;
    low.tremolo = -1;
    low.chorus = -1;
    low.drive = -1;
    low.swirl = -1;
    low.muffle = -1;
    low.reverse = true;
    const Effects l = clamp_effects(low);
    EXPECT_EQ(l.semitones, -12.0f);
    EXPECT_EQ(l.speed, 0.5f);
    EXPECT_EQ(l.reverb, 0.0f);
    EXPECT_EQ(l.bass, -12.0f);  // bass and treble stop at −12 dB ...
    EXPECT_EQ(l.treble, -12.0f);
    EXPECT_EQ(l.gain, -24.0f);  // ... gain at −24 dB
    for (float v : {l.radio, l.tremolo, l.chorus, l.drive, l.swirl, l.muffle}) EXPECT_EQ(v, 0.0f);
    // A flag has no range and must pass through as set.
    EXPECT_TRUE(l.reverse);

    Effects high;
    high.semitones = 30;
    high.speed = 3;
    high.reverb = 2;
    high.bass = 30;
    high.treble = 30;
    high.gain = 30;
    high.radio = 2;
    high.fade_in_ms = 20000;
    // Fits in 32 unsigned bits but not in signed ones, where it would turn negative and clamp to 0
    // instead of 10000.
    high.fade_out_ms = 4000000000u;
    high.tremolo = 2;
    high.chorus = 2;
    high.drive = 2;
    high.swirl = 2;
    high.muffle = 2;
    const Effects h = clamp_effects(high);
    EXPECT_EQ(h.semitones, 12.0f);
    EXPECT_EQ(h.speed, 2.0f);
    EXPECT_EQ(h.reverb, 1.0f);
    EXPECT_EQ(h.bass, 12.0f);
    EXPECT_EQ(h.treble, 12.0f);
    EXPECT_EQ(h.gain, 12.0f);
    EXPECT_EQ(h.fade_in_ms, 10000u);
    EXPECT_EQ(h.fade_out_ms, 10000u);
    for (float v : {h.radio, h.tremolo, h.chorus, h.drive, h.swirl, h.muffle}) EXPECT_EQ(v, 1.0f);
    EXPECT_FALSE(h.reverse);
}

TEST(Effects, InRangeRecordComesBackUnchanged) {
    Effects e;
    e.semitones = -3.5f;
    e.speed = 1.25f;
    e.reverb = 0.3f;
    e.bass = 6;
    e.treble = -2;
    e.gain = -18;
    // Full radio and the 10000 ms fade sit exactly on their upper bounds, which belong to the
    // range.
    e.radio = 1;
    e.fade_in_ms = 10000;
    e.fade_out_ms = 250;
    e.tremolo = 0.1f;
    e.chorus = 0.2f;
    e.drive = 0.4f;
    e.swirl = 0.6f;
    e.muffle = 0.8f;
    e.reverse = true;
    EXPECT_EQ(clamp_effects(e), e);
}

TEST(Effects, ClampNeverLetsANanThrough) {
    Effects e;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    e.semitones = nan;
    e.speed = nan;
    e.gain = nan;
    e.muffle = std::numeric_limits<float>::infinity();
    const Effects c = clamp_effects(e);
    // NaN compares false with everything, so a plain min/max chain can let it through. The rule is
    // that it lands on the lower bound, -12 here, not on the neutral 0.
    EXPECT_EQ(c.semitones, -12.0f);
    EXPECT_EQ(c.speed, 0.5f);
    EXPECT_EQ(c.gain, -24.0f);
    // Infinity is ordered, so it goes to the upper bound like other large values.
    EXPECT_EQ(c.muffle, 1.0f);
}

}  // namespace
}  // namespace tulmo::engine
