/*
 * Designs second-order filter sections and builds from them a five-band equaliser and a band
 * filter that run one sample at a time. A design turns frequency into the angle w0, Q into alpha
 * and decibels into the amplitude a, all in double precision, and set_biquad_coefficients makes
 * the coefficients from these. The setters redesign only when a stored gain or edge changes, and
 * the process functions read the same stored values to choose which sections run.
 */
#include "engine/voice/biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tulmo::engine {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The peaks of the equaliser use the Q 0.9 alpha, written as sin(w0) / 1.8.
void design_eq_peak(Biquad& s, float gain_db, float rate, float centre) {
    // Kept below half the rate, where sin(w0), and alpha with it, would fall to zero: at 8000 Hz a
    // centre of 6000 becomes 3920.
    const float f = std::min(centre, 0.49f * rate);
    const double w0 = kTwoPi * f / rate;
    set_biquad_coefficients(s, BiquadKind::peaking, w0, std::sin(w0) / 1.8,
                            std::pow(10.0, double(gain_db) / 40.0));
}

// A Butterworth pair: Q 0.54 and 1.31, written as their alphas.
void design_pair(Biquad& first, Biquad& second, BiquadKind kind, float edge, float rate) {
    const float f = std::clamp(edge, 10.0f, 0.49f * rate);
    const double w0 = kTwoPi * f / rate;
    // Alpha is sin(w0) / (2 * Q), hence 1.08 and 2.62. The last argument has no effect on low and
    // high passes.
    set_biquad_coefficients(first, kind, w0, std::sin(w0) / 1.08, 1.0);
    set_biquad_coefficients(second, kind, w0, std::sin(w0) / 2.62, 1.0);
}

}  // namespace

// a is the square root of the linear gain: 6 dB gives 10^(6/40) = 1.41, and a peak reaches a * a =
// 2.0 at its centre. Only the peaking and shelf kinds use it.
void set_biquad_coefficients(Biquad& s, BiquadKind kind, double w0, double alpha, double a) {
    const double c = std::cos(w0);
    const double sq = 2.0 * std::sqrt(a) * alpha;
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (kind) {
        case BiquadKind::low_pass:
            b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
            a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
            break;
        case BiquadKind::high_pass:
            b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
            a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
            break;
        case BiquadKind::band_pass:
            // At the centre frequency the gain is 1, whatever alpha is.
            b0 = alpha, b1 = 0, b2 = -alpha;
            a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
            break;
        case BiquadKind::peaking:
            // At 0 dB a is 1, both rows are equal and the signal passes unchanged.
            b0 = 1 + alpha * a, b1 = -2 * c, b2 = 1 - alpha * a;
            a0 = 1 + alpha / a, a1 = -2 * c, a2 = 1 - alpha / a;
            break;
        case BiquadKind::low_shelf:
            b0 = a * ((a + 1) - (a - 1) * c + sq);
            b1 = 2 * a * ((a - 1) - (a + 1) * c);
            b2 = a * ((a + 1) - (a - 1) * c - sq);
            a0 = (a + 1) + (a - 1) * c + sq;
            a1 = -2 * ((a - 1) + (a + 1) * c);
            a2 = (a + 1) + (a - 1) * c - sq;
            break;
        case BiquadKind::high_shelf:
            b0 = a * ((a + 1) + (a - 1) * c + sq);
            b1 = -2 * a * ((a - 1) + (a + 1) * c);
            b2 = a * ((a + 1) + (a - 1) * c - sq);
            a0 = (a + 1) - (a - 1) * c + sq;
            a1 = 2 * ((a - 1) - (a + 1) * c);
            a2 = (a + 1) - (a - 1) * c - sq;
            break;
    }
    // Dividing by a0 makes the first feedback coefficient 1, so it need not be stored.
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
}

void design_biquad(Biquad& s, BiquadKind kind, float gain_db, float rate, float freq_hz, float q) {
    // clamp needs its lower bound not to exceed the upper, so the rate must be at least about 20.4
    // Hz.
    const float f = std::clamp(freq_hz, 10.0f, 0.49f * rate);
    const double w0 = kTwoPi * f / rate;
    // The floor on q keeps a zero or negative value from dividing by zero or turning alpha
    // negative.
    const double alpha = std::sin(w0) / (2.0 * double(std::max(q, 0.05f)));
    set_biquad_coefficients(s, kind, w0, alpha, std::pow(10.0, double(gain_db) / 40.0));
}

void set_eq_gains(FiveBandEq& eq, const EqGains& gains) {
    bool same = true;
    // Only gains are compared, so a change of eq.rate alone does not lead to a new design.
    for (std::size_t i = 0; i < gains.size(); ++i) same = same && gains[i] == eq.gains[i];
    if (same) return;
    eq.gains = gains;
    design_biquad(eq.bands[0], BiquadKind::low_shelf, gains[0], eq.rate, kEqFreqs[0], 0.707f);
    for (std::size_t i = 1; i <= 3; ++i)
        design_eq_peak(eq.bands[i], gains[i], eq.rate, kEqFreqs[i]);
    design_biquad(eq.bands[4], BiquadKind::high_shelf, gains[4], eq.rate, kEqFreqs[4], 0.707f);
}

float process_eq_sample(FiveBandEq& eq, float x) {
    // Bands within 0.05 dB of flat are skipped. eq_active uses the same limit, so when it returns
    // false this function returns x unchanged; change both together.
    for (std::size_t i = 0; i < eq.bands.size(); ++i)
        if (std::fabs(eq.gains[i]) > 0.05f) x = eq.bands[i].process(x);
    return x;
}

bool eq_active(const FiveBandEq& eq) {
    for (float g : eq.gains)
        if (std::fabs(g) > 0.05f) return true;
    return false;
}

void set_band_edges(BandFilter& band, float low_hz, float high_hz) {
    // An edge of 0 or below switches its side off and leaves the old coefficients. A later
    // positive edge differs from the stored one and is designed anew.
    if (!(low_hz == band.low_hz)) {
        band.low_hz = low_hz;
        if (low_hz > 0) design_pair(band.hp1, band.hp2, BiquadKind::high_pass, low_hz, band.rate);
    }
    if (!(high_hz == band.high_hz)) {
        band.high_hz = high_hz;
        if (high_hz > 0) design_pair(band.lp1, band.lp2, BiquadKind::low_pass, high_hz, band.rate);
    }
}

float process_band_sample(BandFilter& band, float x) {
    // Both sections of a pair run in series, which together make the fourth-order slope of 24 dB
    // per octave.
    if (band.low_hz > 0) x = band.hp2.process(band.hp1.process(x));
    if (band.high_hz > 0) x = band.lp2.process(band.lp1.process(x));
    return x;
}

}  // namespace tulmo::engine
