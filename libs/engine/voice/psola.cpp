/*
 * Shifts pitch and formants by cutting windowed grains from an input ring and adding them at a new
 * spacing into an output ring. `process_psola` stores each sample, feeds the tracker, runs
 * `grain_step` while a synthesis mark is due, then plays and clears one output slot. `grain_step`
 * brings the analysis mark up to the synthesis mark, adds the grain and advances the synthesis
 * mark by the spacing from `synthesis_period`. Marks count samples from the start of the stream
 * and are masked only on ring access, so ring sizes must be powers of two.
 */
#include "engine/voice/psola.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/voice/delay_ring.h"

namespace tulmo::engine {
namespace {

constexpr double kPi = std::numbers::pi;

struct Ratios {
    double target = 1.0;
    double formant = 1.0;
};

// The pitch target's ratio and the formant ratio scaled by how far the voice
// has to move, from the mean log f0 of the voice so far.
Ratios target_ratios(double target_hz, double mean_log_f0, float formant_ratio) {
    // Semitones from the voice's mean to the target: 205 Hz against a mean of 120 Hz gives 9.27, a
    // ratio of 1.71.
    const double v = std::clamp(12.0 * std::log2(target_hz / std::exp(mean_log_f0)), -14.0, 14.0);
    double f = std::log2(std::max(double(formant_ratio), 0.01));
    const double k = 12.0 * std::log2(target_hz / 130.0);
    // `k` is the same distance from a 130 Hz voice, here 7.89, so the formant shift is scaled by
    // 9.27 / 7.89 = 1.18. Below one semitone the quotient would blow up, so the shift stays as
    // set.
    if (std::fabs(k) >= 1.0) f *= std::clamp(v / k, 0.0, 1.25);
    return {std::exp2(v / 12.0), std::exp2(f)};
}

float input_at(const PsolaShifter& s, std::int64_t i) {
    // A negative position would otherwise wrap to an unrelated slot of the ring.
    if (i < 0) return 0.0f;
    return s.input_ring[std::uint64_t(i) & (s.input_ring.size() - 1)];
}

// Four-point Catmull-Rom at a fractional input position.
double catmull_rom(const PsolaShifter& s, double t) {
    const double fi = std::floor(t);
    const auto i = std::int64_t(fi);
    const double u = t - fi;
    const double p0 = input_at(s, i - 1), p1 = input_at(s, i), p2 = input_at(s, i + 1),
                 p3 = input_at(s, i + 2);
    return p1 + u * (0.5 * (p2 - p0) + u * ((p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3) +
                                            u * (1.5 * (p1 - p2) + 0.5 * (p3 - p0))));
}

// The mark near H that best continues the waveform at the current mark.
double search_mark(PsolaShifter& s, double T, double H) {
    const auto o = std::int64_t(T / 6.0);
    const auto h = std::int64_t(T / 2.0);
    const auto base = std::int64_t(std::floor(H));
    const double R = s.analysis_mark;
    // Starting at the lowest offset and replacing only on a strictly higher score means ties, such
    // as silence, keep the earliest candidate.
    std::int64_t best = -o;
    for (std::int64_t c = -o; c <= o; ++c) {
        double num = 0.0, energy = 0.0;
        for (std::int64_t j = -h; j <= h - 1; j += 2) {
            const double x = input_at(s, base + c + j);
            num += catmull_rom(s, R + double(j)) * x;
            energy += x * x;
        }
        // Only the candidate's energy is divided out; the energy at the current mark is the same
        // for every candidate and cannot change the ranking.
        const double score = num / std::sqrt(1e-9 + energy);
        s.scores[std::size_t(c + o)] = score;
        if (score > s.scores[std::size_t(best + o)]) best = c;
    }
    double j = 0.0;
    // A parabola through the best score and its neighbours gives a fraction of a sample; at either
    // end of the search a neighbour is missing.
    if (best > -o && best < o) {
        const double a = s.scores[std::size_t(best + o - 1)], b = s.scores[std::size_t(best + o)],
                     c = s.scores[std::size_t(best + o + 1)];
        const double den = a - 2.0 * b + c;
        if (std::fabs(den) > 1e-9) j = std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
    }
    return double(base + best) + j;
}

// Synthesis period of a voiced step after the five rules.
double synthesis_period(PsolaShifter& s, double T) {
    const double rate = s.rate;
    double u = std::max(double(s.pitch_ratio), 0.1) * rate / T * s.target_ratio;
    if (s.tune > 0) {
        const double st = 12.0 * std::log2(u / 440.0);
        const double r = std::round(st);
        // The correction is in octaves and glides from grain to grain. With `tune` 1 the weight is
        // 1, so 450 Hz lands on 440 Hz at once; with 0.5 the weight is 0.575.
        s.autotune_correction += static_cast<float>(
            ((r - st) / 12.0 - double(s.autotune_correction)) * (0.85 * double(s.tune) + 0.15));
        u *= std::exp2(double(s.tune) * double(s.autotune_correction));
    }
    if (s.robot_hz > 0 && s.robot > 0) {
        const double k = std::min(1.0, double(s.robot));
        u = std::exp((1.0 - k) * std::log(u) + k * std::log(double(s.robot_hz)));
    }
    if (s.vibrato_cents > 0) {
        u *= std::exp2(std::sin(2.0 * kPi * s.vibrato_phase) * double(s.vibrato_cents) / 1200.0);
        // The phase counts cycles, and one grain lasts 1 / u seconds, so each grain adds
        // `vibrato_hz` / u.
        s.vibrato_phase += double(s.vibrato_hz) / u;
        s.vibrato_phase -= std::floor(s.vibrato_phase);
    }
    // The spacing stays between a third of and three times the input period, and never under 16
    // samples, so the marks always move forward.
    return std::max(16.0, std::min(3.0 * T, std::max(T / 3.0, rate / u)));
}

void grain_step(PsolaShifter& s, double T, bool voiced, std::uint64_t n) {
    const double M = s.synthesis_mark, def = s.default_period;
    double I = def;
    if (voiced) {
        if (s.pitch_target_hz > 0) {
            // The count stops at its maximum because a wrap to zero would divide by zero below.
            // The first 400 grains form a plain mean; after that the weight stays at 0.0025.
            if (s.voiced_grains < std::numeric_limits<std::uint32_t>::max()) ++s.voiced_grains;
            s.mean_log_f0 += (std::log(double(s.rate) / T) - s.mean_log_f0) *
                             std::max(1.0 / double(s.voiced_grains), 0.0025);
            const Ratios r = target_ratios(s.pitch_target_hz, s.mean_log_f0, s.formant_ratio);
            s.target_ratio = r.target;
            s.grain_formant_ratio = r.formant;
        }
        if (s.analysis_mark < M - 4.0 * std::max(T, def)) s.analysis_mark = M;
        // Raising the pitch can reuse a mark and lowering it can skip some. The first voiced grain
        // after an unvoiced one steps without a search, as the old mark is not aligned to a
        // period.
        for (double H = s.analysis_mark + T; H <= M; H = s.analysis_mark + T)
            s.analysis_mark = s.last_grain_voiced ? search_mark(s, T, H) : H;
        s.last_grain_voiced = true;
        s.last_period = T;
        I = synthesis_period(s, T);
    } else {
        if (s.analysis_mark < M - 4.0 * def) s.analysis_mark = M;
        while (s.analysis_mark + def <= M) s.analysis_mark += def;
        s.last_grain_voiced = false;
    }

    const double P = voiced ? T : def;
    const double g = std::clamp(s.grain_formant_ratio, 0.4, 2.5);
    // The limit P / g keeps the input read, g times W, within one period of the analysis mark.
    const double W = std::max(4.0, std::min(1.25 * P, P / g));
    const auto E = std::int64_t(std::ceil(W));
    const double A = std::clamp(I / W, 0.2, 4.0);
    const auto first = std::int64_t(n) - std::int64_t(s.latency) + 1;
    const auto mark = std::int64_t(std::floor(M));
    const std::uint64_t mask = s.output_ring.size() - 1;
    for (std::int64_t k = -E; k <= E; ++k) {
        const std::int64_t X = mark + k;
        // Positions already played out, or before the start, are never heard.
        if (X < first || X < 0) continue;
        const double d = double(X) - M;
        // E is rounded up, and beyond W the cosine would rise again.
        if (std::fabs(d) >= W) continue;
        const double value = catmull_rom(s, s.analysis_mark + g * d);
        s.output_ring[std::uint64_t(X) & mask] +=
            static_cast<float>(value * 0.5 * (1.0 + std::cos(kPi * d / W)) * A);
    }
    s.synthesis_mark = M + I;
}

}  // namespace

PsolaShifter new_psola_shifter(std::uint32_t rate_hz) {
    PsolaShifter s;
    const double rate = rate_hz;
    s.rate = float(rate_hz);
    // At 48000 Hz the longest period is 640 samples: 1.25 periods of grain before the mark plus
    // 7/6 periods of waiting after it give 1547, and 4 more make 1551.
    s.latency = std::uint64_t(std::ceil(rate / 75.0 * (1.25 + 7.0 / 6.0))) + 4;
    const std::size_t size =
        std::max<std::size_t>(4096, next_power_of_two(4 * (s.latency - 4) + 16));
    s.input_ring.assign(size, 0.0f);
    // `process_psola` uses one mask for both rings, so their sizes must match.
    s.output_ring.assign(size, 0.0f);
    // The widest search: trunc(T / 6) either side for the longest period.
    s.scores.assign(2 * std::size_t(rate / 75.0 / 6.0) + 3, 0.0);
    s.tracker = new_pitch_tracker(rate_hz);
    s.default_period = std::round(rate * 0.005);
    s.mean_log_f0 = std::log(130.0);
    s.power_coef = std::exp(-1.0f / (0.25f * s.rate));
    return s;
}

void set_psola_params(PsolaShifter& s, const VoiceParams& p) {
    s.pitch_ratio = std::exp2(p.pitch / 12.0f);
    s.formant_ratio = std::exp2(p.formant / 12.0f);
    s.robot_hz = p.robot_hz;
    s.robot = p.robot;
    s.tune = p.tune;
    s.vibrato_cents = p.vibrato_cents;
    s.vibrato_hz = p.vibrato_hz;
    s.pitch_target_hz = p.pitch_target_hz;
    if (p.pitch_target_hz > 0) {
        const Ratios r = target_ratios(p.pitch_target_hz, s.mean_log_f0, s.formant_ratio);
        s.target_ratio = r.target;
        s.grain_formant_ratio = r.formant;
    } else {
        s.target_ratio = 1.0;
        s.grain_formant_ratio = std::max(double(s.formant_ratio), 0.01);
    }
}

void process_psola(PsolaShifter& s, std::span<const float> input, std::span<float> output) {
    const std::size_t count = std::min(input.size(), output.size());
    const std::uint64_t mask = s.input_ring.size() - 1;
    const float c = s.power_coef;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = input[i];
        const std::uint64_t n = s.sample_count;
        s.input_ring[n & mask] = x;
        push_pitch_sample(s.tracker, x);
        ++s.sample_count;
        s.input_power = c * s.input_power + (1.0f - c) * x * x;

        const bool voiced = s.tracker.voiced;
        // A grain waits 7/6 T + 3 samples past its mark: the search may land T / 6 late, the grain
        // reads up to T further, and interpolation needs the samples after that.
        const double T = voiced ? double(s.tracker.period) : s.default_period;
        while (double(n) >= s.synthesis_mark + (7.0 / 6.0) * T + 3.0) grain_step(s, T, voiced, n);

        float y = 0.0f;
        if (n >= s.latency) {
            float& slot = s.output_ring[(n - s.latency) & mask];
            y = slot;
            // The slot is reused one lap later and grains add to it, so old sound left here would
            // be heard again.
            slot = 0.0f;
        }
        s.output_power = c * s.output_power + (1.0f - c) * y * y;
        // `output_power` is measured before the gain, so the follower does not chase itself. In
        // near silence the gain holds its last value.
        if (s.input_power > 1e-6f && s.output_power > 1e-7f) {
            const float want = std::clamp(std::sqrt(s.input_power / s.output_power), 0.5f, 2.0f);
            s.output_gain += (want - s.output_gain) * 0.0005f;
        }
        output[i] = y * s.output_gain;
    }
}

}  // namespace tulmo::engine
