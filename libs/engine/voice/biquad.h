#pragma once

// One second-order filter section and the two composite filters the voice
// chain configures from user parameters: the five-band equaliser and the
// band-pass. Coefficients and state are f64 (low shelves stay stable at
// 48 kHz); samples enter and leave each section as f32, so a cascade rounds to
// f32 between sections. All functions run on the microphone thread (process
// and configuration alike) and never allocate.

#include <array>
#include <cstdint>

#include "engine/voice/params.h"

namespace tulmo::engine {

// One section in transposed direct form II. The default is neutral: b0 = 1,
// everything else 0.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    float process(float x) {
        const double xd = x;
        const double y = b0 * xd + z1;
        z1 = b1 * xd - a1 * y + z2;
        z2 = b2 * xd - a2 * y;
        return static_cast<float>(y);
    }
    void clear() { z1 = z2 = 0.0; }
};

enum class BiquadKind : std::uint8_t {
    low_pass,
    high_pass,
    band_pass,
    peaking,
    low_shelf,
    high_shelf
};

// Cookbook coefficients of `kind` for a given w0, alpha and A (= 10^(dB/40));
// overwrites the five coefficients and leaves the state alone.
void set_biquad_coefficients(Biquad& s, BiquadKind kind, double w0, double alpha, double amp);

// The frequency is held to 10 .. 0.49·rate and q to at least 0.05; gain_db
// matters only for the peak and the shelves. State is left alone, so a running
// filter can be re-tuned without a click. Needs 0.49·rate ≥ 10.
void design_biquad(Biquad& s, BiquadKind kind, float gain_db, float rate, float freq_hz, float q);

// Low shelf 100 Hz, peaks at 350, 1200 and 3500 Hz, high shelf 9000 Hz.
struct FiveBandEq {
    std::array<Biquad, 5> bands{};
    EqGains gains{};  // what the sections were last designed for
    float rate = 48000.0f;

    FiveBandEq() = default;
    explicit FiveBandEq(float sample_rate) : rate(sample_rate) {}
};

// Re-designs all five sections unless every gain equals the stored one
// exactly; section state is kept either way.
void set_eq_gains(FiveBandEq& eq, const EqGains& gains);
// Runs the bands whose stored gain exceeds 0.05 dB in magnitude, in band
// order; a bypassed band's state does not advance.
float process_eq_sample(FiveBandEq& eq, float x);
// Whether any band is active (the chain skips the stage otherwise).
bool eq_active(const FiveBandEq& eq);

// Fourth-order Butterworth high-pass (low edge) and low-pass (high edge)
// pairs. Edges start at -1 so the first `set_band_edges` always stores them.
struct BandFilter {
    Biquad hp1, hp2, lp1, lp2;
    float low_hz = -1.0f;
    float high_hz = -1.0f;
    float rate = 48000.0f;

    BandFilter() = default;
    explicit BandFilter(float sample_rate) : rate(sample_rate) {}
};

// Per edge: unchanged (exactly) does nothing; otherwise the edge is stored and,
// when above 0, its pair is re-designed. An edge of 0 or less keeps the old
// coefficients and is bypassed.
void set_band_edges(BandFilter& band, float low_hz, float high_hz);
// The high-pass pair when low_hz > 0, then the low-pass pair when high_hz > 0.
float process_band_sample(BandFilter& band, float x);

}  // namespace tulmo::engine
