/*
 * Estimates the pitch period of a voice with the YIN method, on a low-passed copy decimated
 * towards 12 kHz. Samples are filtered into a ring and, once two of the longest periods are
 * stored, a detection runs about every 5 ms. It looks for a dip in the normalised difference
 * between the frame and its shifted copy, guards against octave jumps and takes the median of
 * three results. One failed detection keeps the voiced state; a second in a row ends it.
 */
#include "engine/voice/pitch_tracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/voice/delay_ring.h"

namespace tulmo::engine {
namespace {

constexpr float kThreshold = 0.12f;

// Parabolic refinement of the minimum at integer lag `tau`.
float refine(const PitchTracker& t, std::uint64_t tau) {
    if (tau == 0 || tau >= t.max_lag) return float(tau);
    const float a = t.cmnd[tau - 1], b = t.cmnd[tau], c = t.cmnd[tau + 1];
    const float den = a - 2.0f * b + c;
    if (std::fabs(den) < 1e-9f) return float(tau);
    return float(tau) + 0.5f * (a - c) / den;
}

// The lag of the smallest d' in [lo, hi], lowest on ties.
std::uint64_t argmin(const PitchTracker& t, std::uint64_t lo, std::uint64_t hi) {
    std::uint64_t best = lo;
    for (std::uint64_t k = lo + 1; k <= hi; ++k)
        if (t.cmnd[k] < t.cmnd[best]) best = k;
    return best;
}

void miss(PitchTracker& t) {
    ++t.miss_count;
    if (t.miss_count > 1) {
        t.voiced = false;
        t.history_count = 0;
    }
}

}  // namespace

PitchTracker new_pitch_tracker(std::uint32_t rate_hz) {
    PitchTracker t;
    const float rate = float(rate_hz);
    t.rate = rate;
    // 48000 Hz gives a factor of 4 and a rate of 12000 Hz, hence lags from 17 to 160 and a hop of
    // 60 samples.
    t.decimation = std::max<std::uint64_t>(1, std::uint64_t(std::round(rate / 12000.0f)));
    const float r = rate / float(t.decimation);
    t.max_lag = std::uint64_t(std::ceil(r / 75.0f));
    t.ring.assign(next_power_of_two(2 * t.max_lag + 1), 0.0f);
    t.hop = std::max<std::uint64_t>(1, std::uint64_t(std::round(r * 0.005f)));
    t.min_lag = std::max<std::uint64_t>(2, std::uint64_t(std::floor(r / 700.0f)));
    t.frame.assign(2 * t.max_lag + 1, 0.0f);
    t.cmnd.assign(t.max_lag + 2, 0.0f);
    t.period = rate / 150.0f;
    // At 48000 Hz this is 5040 Hz, under the 6000 Hz that the decimated rate can carry. The two
    // sections below form a fourth-order Butterworth filter.
    const float fc = std::clamp(std::min(0.42f * r, 0.45f * rate), 10.0f, 0.49f * rate);
    const double w0 = 2.0 * std::numbers::pi * fc / rate;
    set_biquad_coefficients(t.anti_alias[0], BiquadKind::low_pass, w0, std::sin(w0) / 1.08, 1.0);
    set_biquad_coefficients(t.anti_alias[1], BiquadKind::low_pass, w0, std::sin(w0) / 2.62, 1.0);
    return t;
}

void push_pitch_sample(PitchTracker& t, float x) {
    const float y = t.anti_alias[1].process(t.anti_alias[0].process(x));
    if (++t.decimation_counter < t.decimation) return;
    t.decimation_counter = 0;
    t.ring[t.write_position & (t.ring.size() - 1)] = y;
    ++t.write_position;
    ++t.hop_counter;
    if (t.hop_counter >= t.hop && t.write_position > 2 * t.max_lag) {
        t.hop_counter = 0;
        detect_pitch(t);
    }
}

void detect_pitch(PitchTracker& t) {
    const std::uint64_t L = t.max_lag, n = 2 * L, mask = t.ring.size() - 1;
    double energy = 0.0;
    for (std::uint64_t j = 0; j < n; ++j) {
        const float v = t.ring[(t.write_position - n + j) & mask];
        t.frame[j] = v;
        energy += double(v) * v;
    }
    if (std::sqrt(energy / double(n)) < 0.0025) {
        t.confidence = 0.0f;
        miss(t);
        return;
    }
    t.cmnd[0] = 1.0f;
    double running = 0.0;
    for (std::uint64_t tau = 1; tau <= L; ++tau) {
        double d = 0.0;
        for (std::uint64_t j = 0; j < L; ++j) {
            const double e = double(t.frame[j]) - double(t.frame[j + tau]);
            d += e * e;
        }
        running += d;
        // Dividing by the running mean keeps the shortest lags near 1, so the trivial match close
        // to lag 0 is not taken for a period. A constant frame has no differences and gets 1.
        t.cmnd[tau] = running > 0 ? float(d * double(tau) / running) : 1.0f;
    }
    t.cmnd[L + 1] = 1.0f;

    std::uint64_t tau = 0;
    bool found = false;
    // The first dip below the threshold wins over a deeper one later, since multiples of the
    // period match about as well.
    for (std::uint64_t k = t.min_lag; k < L; ++k) {
        if (t.cmnd[k] < kThreshold) {
            while (k + 1 < L && t.cmnd[k + 1] < t.cmnd[k]) ++k;
            tau = k;
            found = true;
            break;
        }
    }
    if (!found) tau = argmin(t, t.min_lag, L - 1);
    float lag = refine(t, tau);
    float h = t.cmnd[tau];

    // A jump of about an octave against the held pitch is kept at the old
    // octave when that minimum is nearly as deep.
    if (t.voiced && t.history_count != 0) {
        const float m = t.period / float(t.decimation);
        const float ratio = lag / m;
        // A held lag of 60 and a new lag of 120 give a ratio of 2, so lags 55 to 65 are searched
        // again.
        if ((ratio > 1.8f && ratio < 2.2f) || (ratio > 0.45f && ratio < 0.55f)) {
            const std::uint64_t lo = std::max<std::uint64_t>(t.min_lag, std::uint64_t(0.92f * m));
            const std::uint64_t hi =
                std::min<std::uint64_t>(L - 1, std::uint64_t(std::ceil(1.08f * m)));
            if (lo < hi) {
                const std::uint64_t b = argmin(t, lo, hi);
                if (t.cmnd[b] < h + 0.08f) {
                    lag = refine(t, b);
                    h = t.cmnd[b];
                }
            }
        }
    }
    if (h > 0.32f) {
        t.confidence = std::max(0.0f, 1.0f - h);
        miss(t);
        return;
    }
    float p = lag * float(t.decimation);
    // The count restarts after a loss, so old entries are overwritten before the median uses them.
    // Periods 320, 322 and 640 then yield 322.
    t.history[t.history_count % 3] = p;
    ++t.history_count;
    if (t.history_count >= 3) {
        std::array<float, 3> s = t.history;
        std::sort(s.begin(), s.end());
        p = s[1];
    }
    // Lag 17 at a factor of 4 is 68 samples, just short of the 68.57 that 700 Hz allows at 48000
    // Hz, so it is raised.
    t.period = std::clamp(p, t.rate / 700.0f, t.rate / 75.0f);
    t.voiced = true;
    t.confidence = 1.0f - h;
    t.miss_count = 0;
}

}  // namespace tulmo::engine
