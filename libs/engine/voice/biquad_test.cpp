/*
 * Tests the equaliser, the section design and the band filter by comparing coefficients and state
 * exactly, comparing samples, and working out the dB response from the coefficients. The exact
 * comparisons show whether a section was designed again, bypassed or left alone. The response
 * checks show that a design does what its dB and Hz arguments ask. State is read straight from z1
 * and z2, since a bypassed section is recognised by state that stands still.
 */
#include "engine/voice/biquad.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

// Magnitude in dB of a cascade at `hz`.
double response_db(std::initializer_list<const Biquad*> sections, double hz, double rate) {
    // One sample of delay at this frequency, as a point on the unit circle: 1 at 0 Hz and -1 at
    // half the rate. Both ends therefore work as probe frequencies.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1.0;
    // Sections in series multiply their responses, so their dB values add.
    for (const Biquad* s : sections)
        h *= (s->b0 + s->b1 * z1 + s->b2 * z2) / (1.0 + s->a1 * z1 + s->a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

bool same_coefficients(const Biquad& a, const Biquad& b) {
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

TEST(FiveBandEq, FlatGainsPassBitForBitAndTheBypassEdgeIs005Db) {
    FiveBandEq eq(48000.0f);
    set_eq_gains(eq, {0, 0, 0, 0, 0});
    for (float x : {0.123456f, -0.9f, 1e-30f, 0.5f}) {
        const float y = process_eq_sample(eq, x);
        // Compares bits rather than values, so even a changed sign of zero would count as a
        // difference.
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
    }
    // The limit is strict: a gain of exactly 0.05 in either direction still counts as flat.
    set_eq_gains(eq, {0.05f, -0.05f, 0, 0, 0});
    EXPECT_FALSE(eq_active(eq));
    EXPECT_EQ(process_eq_sample(eq, 0.25f), 0.25f);
    EXPECT_EQ(eq.bands[0].z1, 0.0);
    set_eq_gains(eq, {0.06f, 0, 0, 0, 0});
    EXPECT_TRUE(eq_active(eq));
    process_eq_sample(eq, 0.25f);
    EXPECT_NE(eq.bands[0].z1, 0.0);
    EXPECT_EQ(eq.bands[1].z1, 0.0);  // still bypassed: its state does not advance
}

TEST(FiveBandEq, RedesignsAllBandsOnlyOnAChangeAndKeepsState) {
    FiveBandEq eq(48000.0f);
    set_eq_gains(eq, {3, -2, 1, 4, -5});
    for (int i = 0; i < 100; ++i) process_eq_sample(eq, float(std::sin(i * 0.3)));
    // A full copy, coefficients and state together, to compare with after each call.
    const FiveBandEq before = eq;
    set_eq_gains(eq, {3, -2, 1, 4, -5});
    for (std::size_t b = 0; b < 5; ++b) {
        EXPECT_TRUE(same_coefficients(eq.bands[b], before.bands[b]));
        EXPECT_EQ(eq.bands[b].z1, before.bands[b].z1);
    }
    // One gain changes: every band is designed again (band 0 came out the same
    // only because its gain did), all states stay.
    eq.bands[4].b0 = 123.0;
    // Band 4 keeps its gain of -5, so the planted b0 can only disappear if unchanged bands are
    // designed again as well.
    set_eq_gains(eq, {3, -2, 6, 4, -5});
    EXPECT_FALSE(same_coefficients(eq.bands[2], before.bands[2]));
    EXPECT_TRUE(same_coefficients(eq.bands[4], before.bands[4]));
    for (std::size_t b = 0; b < 5; ++b) {
        EXPECT_EQ(eq.bands[b].z1, before.bands[b].z1);
        EXPECT_EQ(eq.bands[b].z2, before.bands[b].z2);
    }
}

TEST(FiveBandEq, BandsAboveTheLimitMoveDownAtLowRates) {
    FiveBandEq eq(8000.0f);
    set_eq_gains(eq, {0, 0, 0, 6, 6});
    Biquad peak, shelf;
    // 3500 Hz is below 0.49·8000 = 3920 Hz, so the peak stays where it is. The divisor 1.8 is 2·q
    // for q = 0.9.
    const double w0 = 2.0 * std::numbers::pi * 3500.0 / 8000.0;
    set_biquad_coefficients(peak, BiquadKind::peaking, w0, std::sin(w0) / 1.8,
                            std::pow(10.0, 6.0 / 40.0));
    // The 9000 Hz shelf cannot exist at this rate and is held to 3920 Hz.
    design_biquad(shelf, BiquadKind::high_shelf, 6, 8000.0f, 3920.0f, 0.707f);
    EXPECT_TRUE(same_coefficients(eq.bands[3], peak));
    EXPECT_TRUE(same_coefficients(eq.bands[4], shelf));
}

TEST(DesignBiquad, LimitsQAndFrequency) {
    Biquad a, b;
    design_biquad(a, BiquadKind::peaking, 6, 48000, 1000, 0.0f);
    design_biquad(b, BiquadKind::peaking, 6, 48000, 1000, 0.05f);
    EXPECT_TRUE(same_coefficients(a, b));
    design_biquad(a, BiquadKind::high_pass, 0, 48000, 5, 0.7f);
    design_biquad(b, BiquadKind::high_pass, 0, 48000, 10, 0.7f);
    EXPECT_TRUE(same_coefficients(a, b));
    // Designing keeps the running state.
    a.z1 = 0.5;
    design_biquad(a, BiquadKind::low_pass, 0, 48000, 300, 0.7f);
    EXPECT_EQ(a.z1, 0.5);
}

TEST(DesignBiquad, GainsAtCentreAndEdgesMatchTheAskedDb) {
    struct Case {
        BiquadKind kind;
        float gain_db, freq;
        double probe_hz;
    };
    // A peak reaches its full gain at its centre, a low shelf at 0 Hz and a high shelf at half the
    // rate, here 24000 Hz, so each case is probed there.
    const Case cases[] = {
        {BiquadKind::peaking, 6, 1000, 1000},        {BiquadKind::peaking, -9, 350, 350},
        {BiquadKind::low_shelf, 8, 150, 0.0},        {BiquadKind::low_shelf, -5, 110, 0.0},
        {BiquadKind::high_shelf, 4.5f, 9000, 24000}, {BiquadKind::high_shelf, -7, 3000, 24000},
    };
    for (const Case& c : cases) {
        Biquad s;
        design_biquad(s, c.kind, c.gain_db, 48000, c.freq, 0.8f);
        EXPECT_NEAR(response_db({&s}, c.probe_hz, 48000), c.gain_db, 0.05) << c.freq;
    }
    Biquad a, b;
    design_biquad(a, BiquadKind::low_pass, 0, 48000, 2000, 0.54f);
    design_biquad(b, BiquadKind::low_pass, 0, 48000, 2000, 1.31f);
    // At the cutoff a low-pass section has a magnitude equal to its q: 0.54 gives about -5.35 dB
    // and 1.31 about +2.35 dB, together -3 dB.
    EXPECT_NEAR(response_db({&a, &b}, 2000, 48000), -3.0, 0.05);
}

TEST(BandFilter, AnEdgeOfZeroKeepsItsCoefficientsAndIsBypassed) {
    BandFilter band(48000.0f);
    set_band_edges(band, 250, 5000);
    const Biquad hp1 = band.hp1, lp1 = band.lp1;
    EXPECT_NEAR(response_db({&band.hp1, &band.hp2}, 250, 48000), -3.0, 0.05);
    EXPECT_NEAR(response_db({&band.lp1, &band.lp2}, 5000, 48000), -3.0, 0.05);
    set_band_edges(band, 0, 5000);
    EXPECT_TRUE(same_coefficients(band.hp1, hp1));
    EXPECT_TRUE(same_coefficients(band.lp1, lp1));
    // Only the low-pass pair runs now.
    BandFilter lp_only(48000.0f);
    set_band_edges(lp_only, 0, 5000);
    for (int i = 0; i < 64; ++i) {
        const float x = float(std::sin(i * 0.1));
        // Neither filter has run before, so both low-pass pairs start from zero state. Exact
        // equality then shows that the designed high-pass pair adds nothing.
        EXPECT_EQ(process_band_sample(band, x), process_band_sample(lp_only, x));
    }
    EXPECT_EQ(band.hp1.z1, 0.0);
}

}  // namespace
}  // namespace tulmo::engine
