/*
 * Turns each feature vector into 240 samples by predicting filter parameters, building a
 * pulse-plus-noise source and convolving it with the predicted taps. vocoder_synthesize drives one
 * step: the prenet feeds three generator stacks, pulse_train and aperiodic_source add into their
 * overlap buffers, and filter_source convolves the finished 240 source samples into output. All
 * state sits in one SourceFilterVocoder, which build_vocoder sizes beforehand. Tails longer than a
 * step wait in harmonic, aperiodic and output, which shift left by 240 when a step ends, so steps
 * must run in stream order.
 */
#include "vc/vocoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tulmo::vc {
namespace {

constexpr std::size_t kIrLen = 512;
constexpr std::size_t kIrBins = 257;
constexpr std::size_t kNoiseLen = 480;
// The 240 source samples convolved with 512 taps span 240 + 512 - 1 = 751 samples, so a 768-point
// circular convolution does not wrap onto its own start.
constexpr std::size_t kConvLen = 768;
constexpr std::size_t kHop = kVocoderOutput;

// No step multiplies by these scales and gains, so build_vocoder checks them before it loads
// anything.
constexpr const char* kUnitTensors[] = {"g.vocoder.ir_scale",
                                        "g.vocoder.aperiodicity_scale",
                                        "g.vocoder.post_filter_scale",
                                        "g.vocoder.ir_generator_post.gain",
                                        "g.vocoder.aperiodicity_generator_post.gain",
                                        "g.vocoder.post_filter_generator_post.gain"};

// Drops the first `by` elements and zeroes as many at the end, in place; `by` must not exceed the
// size.
void shift_left(std::vector<float>& v, std::size_t by) {
    std::copy(v.begin() + by, v.end(), v.begin());
    std::fill(v.end() - by, v.end(), 0.0f);
}

void run_generator(SourceFilterVocoder& v, BlockStack& stack, const Linear& post,
                   std::span<float> out) {
    block_stack_step(stack, v.prenet_out, v.generator_out);
    for (float& x : v.generator_out) x = silu(x);
    linear_forward(post, v.generator_out, out);
}

// Advances the phase by f0 / 24000 per sample and adds a rendered pulse where it wraps. At 2400 Hz
// the increment is 0.1, so a wrap comes about every 10 samples; at 0 Hz the phase stands still and
// no pulse is added.
void pulse_train(SourceFilterVocoder& v, std::uint64_t k, float f0_hz) {
    const float inc = f0_hz / 24000.0f;
    std::size_t first = 0;
    // The first step gives sample 0 a random phase and starts the loop at sample 1, so no pulse
    // reaches back to a step that did not exist.
    if (k == 0) {
        const float u = vocoder_draw(v);
        v.phase = u;
        v.wrapped_phase = std::fmod(u, 1.0f);
        first = 1;
    }
    for (std::size_t l = first; l < kHop; ++l) {
        v.phase += inc;
        const float o = static_cast<float>(std::fmod(v.phase, 1.0));
        const float g = v.wrapped_phase;
        // With g = 0.95 and o = 0.05, r is 0.05 / 0.10 = 0.5: the pulse starts halfway between the
        // two samples.
        if (g > o) {
            // A period ends between samples l − 1 and l, at R of the interval.
            const float r = (1.0f - g) / (1.0f - g + o);
            if (l >= 1) {
                render_pulse(v, r, false);
                // The furthest write is l = 239 with m = 511, index 749, within the 752 samples of
                // harmonic.
                for (std::size_t m = 0; m < kIrLen; ++m) v.harmonic[l - 1 + m] += v.pulse[m];
            } else {
                // The pulse's first sample belongs to the previous step, whose
                // source was already filtered: filter it with that step's taps.
                render_pulse(v, r, true);
                for (std::size_t j = 0; j < kIrLen; ++j)
                    v.output[j] += v.prev_post_filter[j] * v.pulse[0];
                for (std::size_t m = 0; m + 1 < kIrLen; ++m) v.harmonic[m] += v.pulse[m + 1];
            }
        }
        v.wrapped_phase = o;
    }
    // Dropping whole cycles leaves the fraction as it was, so wrapped_phase still matches, and the
    // sum stays small enough to take small increments precisely.
    if (v.phase > 1e6) v.phase -= std::floor(v.phase);
}

// Shapes a 480-sample noise frame in the frequency domain and overlap-adds it at a hop of 240. The
// second half of a frame becomes the first half of the next, so steps after the first draw only
// 240 values.
void aperiodic_source(SourceFilterVocoder& v, std::uint64_t k) {
    if (k == 0)
        for (std::size_t n = 0; n < kHop; ++n) v.noise[n] = vocoder_draw(v) - 0.5f;
    for (std::size_t n = kHop; n < kNoiseLen; ++n) v.noise[n] = vocoder_draw(v) - 0.5f;
    // The transform uses a copy because the inverse overwrites noise_work, while the raw second
    // half is needed again in the next step.
    std::copy(v.noise.begin(), v.noise.end(), v.noise_work.begin());
    v.fft480.plan->forward(v.noise_work.data(), v.noise_spectrum.data());
    v.noise_spectrum[0] = 0.0f;
    // Bin 0 has just been zeroed, so the 240 gains serve bins 1 to 240.
    for (std::size_t p = 0; p < kHop; ++p) v.noise_spectrum[p + 1] *= v.aperiodicity[p];
    v.noise_spectrum[0].imag(0.0f);
    v.noise_spectrum[kHop].imag(0.0f);
    v.fft480.plan->inverse(v.noise_spectrum.data(), v.noise_work.data());
    for (std::size_t n = 0; n < kNoiseLen; ++n)
        v.aperiodic[n] += v.noise_work[n] / 480.0f * v.hann[n];
    std::copy(v.noise.begin() + kHop, v.noise.end(), v.noise.begin());
}

void filter_source(SourceFilterVocoder& v) {
    std::fill(v.source.begin(), v.source.end(), 0.0f);
    for (std::size_t n = 0; n < kHop; ++n) v.source[n] = v.harmonic[n] + v.aperiodic[n];
    v.fft768.plan->forward(v.source.data(), v.source_spectrum.data());
    std::fill(v.post_work.begin(), v.post_work.end(), 0.0f);
    std::copy(v.post_filter.begin(), v.post_filter.end(), v.post_work.begin());
    v.fft768.plan->forward(v.post_work.data(), v.post_spectrum.data());
    const std::size_t bins = v.fft768.plan->bins();
    for (std::size_t j = 0; j < bins; ++j) v.source_spectrum[j] *= v.post_spectrum[j];
    v.source_spectrum[0].imag(0.0f);
    v.source_spectrum[bins - 1].imag(0.0f);
    v.fft768.plan->inverse(v.source_spectrum.data(), v.conv_out.data());
    // Source sample n lands at n + 1. Sample 239 therefore stays behind at output[240] and shifts
    // to index 0, where a wrap at sample 0 of the next step can still add to it before it is
    // emitted.
    for (std::size_t n = 0; n < kConvLen; ++n) v.output[n + 1] += v.conv_out[n] / 768.0f;
}

}  // namespace

// A xorshift generator maps a zero state to zero, so the state must stay nonzero. The top 24 bits
// fit a float exactly, so the largest result is 16777215 / 16777216 and never rounds up to 1.
float vocoder_draw(SourceFilterVocoder& v) {
    std::uint64_t x = v.rng_state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    v.rng_state = x;
    return static_cast<float>(x >> 40) * (1.0f / 16777216.0f);
}

base::Result<SourceFilterVocoder> build_vocoder(const ModelWeights& w) {
    for (const char* name : kUnitTensors) TULMO_CHECK(check_unit_scale(w, name));
    SourceFilterVocoder v;
    v.fft512.plan = TULMO_TRY(base::RealFft::plan(kIrLen));
    v.fft480.plan = TULMO_TRY(base::RealFft::plan(kNoiseLen));
    v.fft768.plan = TULMO_TRY(base::RealFft::plan(kConvLen));
    v.prenet = TULMO_TRY(build_block_stack(w, "g.vocoder.prenet", kVocoderPrenet));
    v.ir_generator = TULMO_TRY(build_block_stack(w, "g.vocoder.ir_generator", kIrGenerator));
    v.aperiodicity_generator =
        TULMO_TRY(build_block_stack(w, "g.vocoder.aperiodicity_generator", kAperiodicityGenerator));
    v.post_filter_generator =
        TULMO_TRY(build_block_stack(w, "g.vocoder.post_filter_generator", kPostFilterGenerator));
    v.ir_post = TULMO_TRY(load_linear(w, "g.vocoder.ir_generator_post", 256, 512, true));
    v.aperiodicity_post =
        TULMO_TRY(load_linear(w, "g.vocoder.aperiodicity_generator_post", 256, 240, false));
    v.post_filter_post =
        TULMO_TRY(load_linear(w, "g.vocoder.post_filter_generator_post", 256, 512, false));
    v.ir_window = TULMO_TRY(weight_shaped(w, "g.vocoder.ir_window", {kIrLen}));

    v.hann.resize(kNoiseLen);
    // Dividing by 480 rather than 479 makes values 240 apart add up to 1, such as 0 at n = 0 and 1
    // at n = 240, so overlapped noise frames keep an even weight.
    for (std::size_t n = 0; n < kNoiseLen; ++n)
        v.hann[n] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> *
                                           static_cast<float>(n) / 480.0f);
    v.prenet_out.assign(256, 0.0f);
    v.generator_out.assign(256, 0.0f);
    v.ir_params.assign(512, 0.0f);
    v.aperiodicity.assign(240, 0.0f);
    v.post_filter.assign(kIrLen, 0.0f);
    v.prev_post_filter.assign(kIrLen, 0.0f);
    for (auto* a : {&v.ir_mag, &v.ir_phase, &v.prev_ir_mag, &v.prev_ir_phase})
        a->assign(kIrBins, 0.0f);
    v.pulse_spectrum.assign(kIrBins, {});
    v.pulse.assign(kIrLen, 0.0f);
    v.harmonic.assign(kHop + kIrLen, 0.0f);
    v.noise.assign(kNoiseLen, 0.0f);
    v.aperiodic.assign(kNoiseLen, 0.0f);
    v.noise_work.assign(kNoiseLen, 0.0f);
    v.noise_spectrum.assign(kNoiseLen / 2 + 1, {});
    v.source.assign(kConvLen, 0.0f);
    v.source_spectrum.assign(kConvLen / 2 + 1, {});
    v.post_work.assign(kConvLen, 0.0f);
    v.post_spectrum.assign(kConvLen / 2 + 1, {});
    v.conv_out.assign(kConvLen, 0.0f);
    v.output.assign(kConvLen + 2, 0.0f);
    v.rng_state = kVocoderSeed;
    reset_vocoder(v);
    return v;
}

// With frame_count at 0 the next producing step draws a new phase and a full noise frame, and does
// not read the previous impulse response, so those may keep old values.
void reset_vocoder(SourceFilterVocoder& v) {
    reset_block_stack(v.prenet);
    reset_block_stack(v.ir_generator);
    reset_block_stack(v.aperiodicity_generator);
    reset_block_stack(v.post_filter_generator);
    v.frame_count = 0;
    for (auto* a : {&v.harmonic, &v.aperiodic, &v.output, &v.prev_post_filter})
        std::fill(a->begin(), a->end(), 0.0f);
}

// Delays the response by a fraction of a sample through a phase slope: a delay of 0.5 turns bin
// 256 by π/2. The result replaces pulse, so the caller must add it before the next call.
void render_pulse(SourceFilterVocoder& v, float delay, bool use_previous) {
    const auto& mag = use_previous ? v.prev_ir_mag : v.ir_mag;
    const auto& ph = use_previous ? v.prev_ir_phase : v.ir_phase;
    const float step = 2.0f * std::numbers::pi_v<float> / 512.0f;
    for (std::size_t j = 0; j < kIrBins; ++j) {
        const float theta = ph[j] - static_cast<float>(j) * step * delay;
        v.pulse_spectrum[j] = base::Complex(mag[j] * std::cos(theta), mag[j] * std::sin(theta));
    }
    v.pulse_spectrum[0].imag(0.0f);
    v.pulse_spectrum[kIrBins - 1].imag(0.0f);
    v.fft512.plan->inverse(v.pulse_spectrum.data(), v.pulse.data());
    for (std::size_t n = 0; n < kIrLen; ++n) v.pulse[n] *= v.ir_window[n] / 512.0f;
}

// While the prenet fills, this returns before frame_count moves and leaves out untouched.
// Otherwise out must hold at least 240 samples.
bool vocoder_synthesize(SourceFilterVocoder& v, std::span<const float> features, float f0_hz,
                        std::span<float> out) {
    if (!block_stack_step(v.prenet, features, v.prenet_out)) return false;
    const std::uint64_t k = v.frame_count++;
    run_generator(v, v.ir_generator, v.ir_post, v.ir_params);
    run_generator(v, v.aperiodicity_generator, v.aperiodicity_post, v.aperiodicity);
    run_generator(v, v.post_filter_generator, v.post_filter_post, v.post_filter);
    v.post_filter[0] += 1.0f;  // the predicted taps correct a unit impulse

    // The alternating π centres the response in its 512-sample span.
    for (std::size_t j = 0; j < kIrBins; ++j) {
        v.ir_mag[j] = std::exp(v.ir_params[j]);
        const float centre = (j % 2 == 1) ? std::numbers::pi_v<float> : 0.0f;
        // Bins 0 and 256 have no predicted phase; ir_params[257] to [511] serve bins 1 to 255.
        v.ir_phase[j] = centre + ((j >= 1 && j <= 255) ? v.ir_params[256 + j] : 0.0f);
    }
    pulse_train(v, k, f0_hz);
    aperiodic_source(v, k);
    filter_source(v);

    std::copy_n(v.output.begin(), kHop, out.begin());
    shift_left(v.output, kHop);
    shift_left(v.harmonic, kHop);
    shift_left(v.aperiodic, kHop);
    v.prev_post_filter = v.post_filter;  // same size: no allocation
    // The swap keeps this step's response for a pulse that began just before the next step. The
    // older values left in ir_mag and ir_phase are overwritten before they are read.
    std::swap(v.ir_mag, v.prev_ir_mag);
    std::swap(v.ir_phase, v.prev_ir_phase);
    return true;
}

}  // namespace tulmo::vc
