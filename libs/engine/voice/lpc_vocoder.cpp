/*
 * Replaces the source of a voice with noise or a sawtooth while keeping its spectral shape and
 * loudness. The sample loop writes pre-emphasised input and excitation into two rings at the same
 * index. After each h samples a predictor is fitted to the last n inputs and filters the n
 * excitation samples beside them, and a finished half frame goes to the playout buffer. The loop
 * reads that buffer, undoes the pre-emphasis and blends in the delayed input.
 */
#include "engine/voice/lpc_vocoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/voice/delay_ring.h"

namespace tulmo::engine {
namespace {

constexpr float kSqrt3 = 1.7320508075688772f;

// Fits the model to the frame that starts at the write index and overlap-adds
// its energy-matched synthesis; silent or unstable frames add nothing.
void analyse_frame(LpcVocoder& v) {
    // The caller has already advanced the write index, so it points at the oldest sample and i
    // runs from oldest to newest.
    const std::uint64_t N = v.n, p = v.order;
    double e_in = 0.0;
    for (std::uint64_t i = 0; i < N; ++i) {
        const double x = v.input_ring[(v.write_index + i) % N];
        e_in += x * x;
    }
    // The windowed frame goes into the synthesis buffer as scratch first.
    std::vector<float>& y = v.synthesis;
    for (std::uint64_t i = 0; i < N; ++i)
        y[i] = v.input_ring[(v.write_index + i) % N] * v.window[i];
    std::vector<double>& R = v.autocorrelation;
    for (std::uint64_t k = 0; k <= p; ++k) {
        double s = 0.0;
        for (std::uint64_t i = 0; i + k < N; ++i) s += double(y[i]) * double(y[i + k]);
        R[k] = s;
    }
    // Leaving here also keeps the recursion below from dividing by zero. The accumulator still
    // holds the previous frame's tail, which fades out under its window.
    if (R[0] <= 1e-10) return;
    // Raising lag 0 by 0.01 percent acts like a faint noise floor and steadies the recursion on
    // nearly pure tones.
    R[0] *= 1.0001;

    std::vector<double>& a = v.predictor;
    std::vector<double>& old = v.predictor_copy;
    std::fill(a.begin(), a.end(), 0.0);
    a[0] = 1.0;
    double e = R[0];
    for (std::uint64_t l = 1; l <= p; ++l) {
        double acc = R[l];
        for (std::uint64_t i = 1; i < l; ++i) acc += a[i] * R[l - i];
        const double k = -acc / e;
        if (std::fabs(k) >= 1.0) return;
        // The Levinson-Durbin update reads the old coefficients in mirrored order, so working in
        // place would mix in values already changed.
        std::copy(a.begin(), a.end(), old.begin());
        for (std::uint64_t i = 1; i < l; ++i) a[i] = old[i] + k * old[l - i];
        a[l] = k;
        e *= 1.0 - k * k;
    }

    std::vector<float>& s = v.synthesis;
    double e_syn = 0.0;
    for (std::uint64_t i = 0; i < N; ++i) {
        double acc = v.excitation_ring[(v.write_index + i) % N];
        const std::uint64_t top = std::min(p, i);
        for (std::uint64_t m = 1; m <= top; ++m) acc -= a[m] * double(s[i - m]);
        s[i] = static_cast<float>(std::clamp(acc, -1000.0, 1000.0));
        e_syn += double(s[i]) * double(s[i]);
    }
    // Input energy 4 against synthesis energy 1 gives a gain of 2. Both are measured without the
    // window, which is applied once, at the overlap-add.
    const double g = e_syn > 1e-12 ? std::sqrt(e_in / e_syn) : 0.0;
    for (std::uint64_t i = 0; i < N; ++i)
        v.accumulator[i] += static_cast<float>(double(s[i]) * g * double(v.window[i]));
}

// The finished half frame moves out; the accumulator shifts by H.
void next_half_frame(LpcVocoder& v) {
    const std::uint64_t H = v.h;
    std::copy_n(v.accumulator.begin(), H, v.ready.begin());
    std::copy(v.accumulator.begin() + H, v.accumulator.end(), v.accumulator.begin());
    std::fill(v.accumulator.end() - H, v.accumulator.end(), 0.0f);
    v.ready_index = 0;
}

}  // namespace

LpcVocoder new_lpc_vocoder(std::uint32_t rate_hz) {
    LpcVocoder v;
    v.rate = float(rate_hz);
    // Clearing the low bit makes n even, so that h is exactly half: 22050 Hz gives 441, then 440.
    v.n = std::uint64_t(std::round(0.02 * double(rate_hz))) & ~std::uint64_t(1);
    v.h = v.n / 2;
    const auto p = std::int64_t(std::round(double(rate_hz) / 2000.0)) + 4;
    v.order = std::uint64_t(std::clamp<std::int64_t>(p, 10, 28));
    v.input_ring.assign(v.n, 0.0f);
    v.excitation_ring.assign(v.n, 0.0f);
    v.window.resize(v.n);
    // Dividing by n rather than n - 1 makes the window values at i and i + h add up to 1, so
    // overlapped frames keep a steady level.
    for (std::uint64_t i = 0; i < v.n; ++i)
        v.window[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(v.n)));
    v.accumulator.assign(v.n, 0.0f);
    v.ready.assign(v.h, 0.0f);
    v.dry.assign(v.n, 0.0f);
    v.autocorrelation.assign(v.order + 1, 0.0);
    v.predictor.assign(v.order + 1, 0.0);
    v.predictor_copy.assign(v.order + 1, 0.0);
    v.synthesis.assign(v.n, 0.0f);
    v.noise_state = kNoiseSeed;
    return v;
}

void reset_lpc_vocoder(LpcVocoder& v) {
    for (auto* b :
         {&v.input_ring, &v.excitation_ring, &v.accumulator, &v.ready, &v.dry, &v.synthesis})
        std::fill(b->begin(), b->end(), 0.0f);
    for (auto* b : {&v.autocorrelation, &v.predictor, &v.predictor_copy})
        std::fill(b->begin(), b->end(), 0.0);
    v.write_index = v.hop_counter = v.ready_index = v.dry_index = 0;
    v.carrier_phase = 0.0;
    v.last_input = 0.0f;
    v.deemphasis = 0.0f;
}

void set_lpc_vocoder_params(LpcVocoder& v, float whisper, float vocoder, float vocoder_hz) {
    // Must be read before the fields are overwritten, or the change from off to on goes unseen.
    const bool was_active = lpc_vocoder_active(v);
    v.whisper = whisper;
    v.vocoder = vocoder;
    v.vocoder_hz = vocoder_hz;
    if (!was_active && lpc_vocoder_active(v)) reset_lpc_vocoder(v);
}

void process_lpc_vocoder(LpcVocoder& v, std::span<float> block) {
    const float sum = v.whisper + v.vocoder;
    const float s = sum > 0 ? v.vocoder / sum : 0.0f;
    const float wet = std::clamp(std::max(v.whisper, v.vocoder), 0.0f, 1.0f);
    const double t = double(std::max(v.vocoder_hz, 20.0f)) / double(v.rate);
    for (float& x : block) {
        const float noise = next_noise(v.noise_state) * kSqrt3;
        const double phi = v.carrier_phase;
        // Rounds off the sawtooth's jump within one phase step on either side, to limit aliasing
        // (PolyBLEP). At phi = 0, b is -1 and lifts the ramp's -1 to 0; just below 1, b nears 1
        // and the ramp also ends near 0.
        double b = 0.0;
        if (phi < t) {
            const double q = phi / t;
            b = 2.0 * q - q * q - 1.0;
        } else if (phi > 1.0 - t) {
            const double q = (phi - 1.0) / t;
            b = q * q + 2.0 * q + 1.0;
        }
        const auto saw = static_cast<float>((2.0 * phi - 1.0) - b);
        v.carrier_phase += t;
        if (v.carrier_phase >= 1.0) v.carrier_phase -= 1.0;

        v.input_ring[v.write_index] = x - 0.97f * v.last_input;
        v.excitation_ring[v.write_index] = saw * kSqrt3 * s + noise * (1.0f - s);
        v.last_input = x;
        v.write_index = (v.write_index + 1) % v.n;
        if (++v.hop_counter >= v.h) {
            v.hop_counter = 0;
            analyse_frame(v);
            next_half_frame(v);
        }

        const float r = v.ready[v.ready_index];
        v.ready_index = v.ready_index + 1 == v.h ? 0 : v.ready_index + 1;
        v.deemphasis = 0.97f * v.deemphasis + r;
        // Reading before writing turns the ring of n into a delay of exactly n samples.
        const float d = v.dry[v.dry_index];
        v.dry[v.dry_index] = x;
        v.dry_index = (v.dry_index + 1) % v.n;
        x = wet * v.deemphasis + (1.0f - wet) * d;
    }
}

}  // namespace tulmo::engine
