/*
 * Turns decoded audio and an effects record into processed audio at the input's sample rate. The
 * settings are clamped first, and a neutral record returns the input as it is; otherwise a Work
 * copy passes through the stages in a fixed order, each skipped when its setting is too small to
 * matter. Stretching and reverb change the frame count and swirl can change the channel count, so
 * the stages take both from Work.
 */
#include "engine/effects_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/convert.h"

namespace tulmo::engine {

namespace {

using std::numbers::pi;
constexpr float kPiF = std::numbers::pi_v<float>;

// Rounds halves away from zero, saturating to the unsigned 64-bit range.
std::uint64_t nearest(double x) {
    if (!(x > 0)) return 0;
    const double r = std::round(x);
    return r >= 18446744073709551616.0 ? UINT64_MAX : std::uint64_t(r);
}

// Expects clamped settings: the 0 … 1 amounts are tested only from above because they can't be
// negative. The 0.05 dB limits for gain, bass and treble match the ones that skip those stages in
// render_effects.
bool is_neutral(const Effects& e) {
    return std::fabs(e.semitones) < 0.01f && e.reverb < 0.005f &&
           std::fabs(e.speed - 1.0f) < 0.005f && std::fabs(e.bass) < 0.05f &&
           std::fabs(e.treble) < 0.05f && e.radio < 0.005f && e.tremolo < 0.005f &&
           e.chorus < 0.005f && e.drive < 0.005f && e.swirl < 0.005f && e.muffle < 0.005f &&
           e.fade_in_ms == 0 && e.fade_out_ms == 0 && std::fabs(e.gain) < 0.05f && !e.reverse;
}

// The working signal between stages.
struct Work {
    std::vector<float> s;
    std::uint32_t rate = 0;
    std::size_t ch = 0;
    std::size_t frames() const { return ch ? s.size() / ch : 0; }
};

// ---- time stretch ----

std::vector<float> stretch_linear(const Work& w, double stretch) {
    const std::size_t frames = w.frames(), C = w.ch;
    const std::size_t out = std::max<std::uint64_t>(1, nearest(double(frames) * stretch));
    std::vector<float> o(out * C);
    for (std::size_t j = 0; j < out; ++j) {
        const double p = std::min(double(j) / stretch, double(frames - 1));
        const std::size_t i0 = std::size_t(p);
        const std::size_t i1 = std::min(i0 + 1, frames - 1);
        const float f = float(p - double(i0));
        for (std::size_t c = 0; c < C; ++c)
            o[j * C + c] = w.s[i0 * C + c] * (1.0f - f) + w.s[i1 * C + c] * f;
    }
    return o;
}

// Overlap-add with a waveform search: each window after the first starts at
// the input position (near its nominal one) that lines up best with what is
// already in the output, so the pitch survives the change of length.
std::vector<float> stretch_ola(const Work& w, double stretch, std::size_t W, std::size_t out) {
    // The caller guarantees 2 * W below both frames and out; the unsigned subtractions here and in
    // the loops rely on it.
    const std::size_t frames = w.frames(), C = w.ch;
    const std::size_t H = W / 2;
    const std::int64_t S = std::int64_t(0.35 * double(W));
    const std::size_t search_ch = std::min<std::size_t>(C, 2);
    // Every second frame of the half window that overlaps earlier output: W = 2400 gives 600 terms
    // spanning 1200 frames.
    const std::size_t terms = W / 2 - W / 4;
    std::vector<float> h(W);
    for (std::size_t i = 0; i < W; ++i)
        h[i] = float(0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(W)));

    std::vector<float> o(out * C, 0.0f);
    std::vector<float> weight(out, 0.0f);
    const float* in = w.s.data();
    const std::int64_t last_search = std::int64_t(frames - H - 1);

    // Stops before the end because the last W output frames get their own window below; the last
    // pass here still reaches into them, so no gap is left.
    for (std::size_t c = 0; c + W <= out - H; c += H) {
        const std::int64_t n = std::min<std::int64_t>(std::int64_t(nearest(double(c) / stretch)),
                                                      std::int64_t(frames - W));
        std::int64_t start = 0;
        if (c != 0) {
            const std::int64_t lo = std::max<std::int64_t>(n - S, 0);
            const std::int64_t hi = std::min<std::int64_t>(n + S, last_search);
            std::int64_t best = std::min(n, last_search);
            if (lo <= hi) {
                best = lo;
                double best_sum = -INFINITY;
                // Candidates every 4 frames, kLanes of them at once: each
                // sum is added up in the same order as alone, but the lanes'
                // sums are independent, so the additions overlap instead of
                // each waiting for the one before.
                constexpr std::size_t kLanes = 8;
                for (std::int64_t s = lo; s <= hi; s += 4 * std::int64_t(kLanes)) {
                    const std::size_t lanes =
                        std::min<std::size_t>(kLanes, std::size_t((hi - s) / 4) + 1);
                    double sum[kLanes] = {};
                    for (std::size_t t = 0; t < terms; ++t) {
                        const float* a = &o[(c + 2 * t) * C];
                        const float* b = in + (std::size_t(s) + 2 * t) * C;
                        for (std::size_t k = 0; k < search_ch; ++k) {
                            const double x = a[k];
                            if (lanes == kLanes) {
                                for (std::size_t j = 0; j < kLanes; ++j)
                                    sum[j] += x * b[4 * j * C + k];
                            } else {
                                for (std::size_t j = 0; j < lanes; ++j)
                                    sum[j] += x * b[4 * j * C + k];
                            }
                        }
                    }
                    for (std::size_t j = 0; j < lanes; ++j) {
                        // Strictly greater, so a tie keeps the earliest candidate; in silence,
                        // where all sums are 0, that is lo.
                        if (sum[j] > best_sum) {
                            best_sum = sum[j];
                            best = s + 4 * std::int64_t(j);
                        }
                    }
                }
            }
            // The search only needs about half a window of input, but the copy below needs all W
            // frames.
            start = std::min<std::int64_t>(best, std::int64_t(frames - W));
        }
        for (std::size_t i = 0; i < W; ++i) {
            // h[0] is 0, so under the plain window output frame 0 would have no weight and stay
            // silent; the first half of the first window is kept at full gain instead.
            const float g = (c == 0 && i < W / 2) ? 1.0f : h[i];
            for (std::size_t k = 0; k < C; ++k) o[(c + i) * C + k] += in[(start + i) * C + k] * g;
            weight[c + i] += g;
        }
    }
    // The last window is taken from the very end of the input and holds full gain to its end, so
    // the sound finishes on its own last frames.
    for (std::size_t i = 0; i < W; ++i) {
        const float g = i < W / 2 ? h[i] : 1.0f;
        const std::size_t oi = out - W + i, ii = frames - W + i;
        for (std::size_t k = 0; k < C; ++k) o[oi * C + k] += in[ii * C + k] * g;
        weight[oi] += g;
    }
    // Dividing by the summed gains restores the level where windows overlap unevenly; a weight of
    // 0 is skipped to avoid 0 / 0.
    for (std::size_t f = 0; f < out; ++f) {
        if (weight[f] > 0)
            for (std::size_t k = 0; k < C; ++k) o[f * C + k] /= weight[f];
    }
    return o;
}

void time_stretch(Work& w, double stretch) {
    const std::size_t frames = w.frames();
    const std::size_t out = nearest(double(frames) * stretch);
    // 50 ms of audio but at least 64 frames: 2400 at 48000 Hz. The overlap-add then needs more
    // than 4800 frames both in and out; shorter sounds are interpolated, which moves their pitch
    // too.
    const std::size_t W =
        std::min<std::size_t>(std::max<std::size_t>(frames, 64),
                              std::max<std::size_t>(std::size_t(0.05 * double(w.rate)), 64));
    if (2 * W < frames && 2 * W < out)
        w.s = stretch_ola(w, stretch, W, out);
    else
        w.s = stretch_linear(w, stretch);
}

// ---- per-sample stages ----

void radio(Work& w, float amount) {
    const float R = float(w.rate);
    const std::vector<float> dry = w.s;
    // Centres are capped at 0.45 of the rate to stay below half of it; at 2000 Hz the first
    // becomes 900 Hz.
    apply_biquad(w.s, std::uint32_t(w.ch), band_pass(R, std::min(0.45f * R, 1000.0f), 0.7f));
    apply_biquad(w.s, std::uint32_t(w.ch), band_pass(R, std::min(0.45f * R, 1600.0f), 0.9f));
    for (std::size_t i = 0; i < w.s.size(); ++i)
        w.s[i] = std::tanh(3.2f * w.s[i]) * amount + dry[i] * (1.0f - amount);
}

void drive(Work& w, float amount) {
    const float k = 1.0f + 14.0f * amount;
    // Dividing by tanh(k) maps a full-scale 1 back to 1, so drive raises quiet samples more than
    // peaks.
    const float norm = std::max(std::tanh(k), 0.0001f);
    for (float& x : w.s) x = std::tanh(k * x) / norm;
}

void chorus(Work& w, float amount) {
    const std::size_t frames = w.frames(), C = w.ch;
    const double R = w.rate;
    const std::vector<float> dry = w.s;
    // Each frame is mixed with one about 20 ms earlier, the delay swinging by up to 8 ms on a 4
    // second cycle: 960 ± 384 frames at 48000 Hz and amount 1. Reading from dry keeps the effect
    // from feeding on its own output.
    for (std::size_t m = 0; m < frames; ++m) {
        const double d =
            double(m) - (0.02 * R + 0.008 * R * amount * std::sin(double(m) * (pi / 2) / R));
        if (d < 1) continue;
        const std::size_t i0 = std::size_t(d);
        const std::size_t i1 = std::min(i0 + 1, frames - 1);
        const float f = float(d - double(i0));
        for (std::size_t c = 0; c < C; ++c) {
            const float wet = dry[i0 * C + c] * (1.0f - f) + dry[i1 * C + c] * f;
            w.s[m * C + c] = dry[m * C + c] * (1.0f - amount / 4) + wet * (amount / 2);
        }
    }
}

void tremolo(Work& w, float depth) {
    const std::size_t frames = w.frames(), C = w.ch;
    for (std::size_t m = 0; m < frames; ++m) {
        // Swings between 1 and 1 - depth five times a second, starting at 1; at 48000 Hz the first
        // low point comes 4800 frames in.
        const float g = float(1.0 - (1.0 - std::cos(2.0 * pi * 5.0 * double(m) / double(w.rate))) *
                                        depth / 2.0);
        for (std::size_t c = 0; c < C; ++c) w.s[m * C + c] *= g;
    }
}

// A small Schroeder reverb per channel: four combs into two all-passes, the
// delay lines spread a little per channel so the sides decorrelate.
void reverb(Work& w, float amount) {
    const std::size_t frames = w.frames(), C = w.ch;
    const double R = w.rate;
    // Extra frames for the echoes to ring out, from about 0.35 s up to 1.75 s at amount 1; the
    // output is longer than the input by this much.
    const std::size_t tail = std::size_t((1.4 * double(amount) + 0.35) * R);
    const std::size_t total = frames + tail;
    std::vector<float> o(total * C);
    // Between 0.62 and 0.92, below 1 so the combs die away.
    const float feedback = 0.3f * amount + 0.62f;
    constexpr double kCombMs[4] = {29.7, 37.1, 41.1, 43.7};
    for (std::size_t c = 0; c < C; ++c) {
        const double spread = 1.0 + 0.012 * double(c);
        std::vector<float> comb[4];
        std::size_t ci[4] = {0, 0, 0, 0};
        // The added 1 keeps each line non-empty at low rates, since the reads below have no size
        // check. 29.7 ms at 48000 Hz is 1425.6, giving 1426 slots.
        for (int k = 0; k < 4; ++k)
            comb[k].assign(std::size_t(spread * kCombMs[k] / 1000.0 * R) + 1, 0.0f);
        std::vector<float> ap1(std::size_t(spread * 5.0 / 1000.0 * R) + 1, 0.0f);
        std::vector<float> ap2(std::size_t(spread * 1.7 / 1000.0 * R) + 1, 0.0f);
        std::size_t i1 = 0, i2 = 0;
        for (std::size_t f = 0; f < total; ++f) {
            const float x = f < frames ? w.s[f * C + c] : 0.0f;
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                const float y = comb[k][ci[k]];
                comb[k][ci[k]] = feedback * y + x;
                if (++ci[k] == comb[k].size()) ci[k] = 0;
                sum += y;
            }
            const float s = sum / 4;
            const float d1 = ap1[i1];
            // All-pass step: the stored value takes in half of the delayed one, and the output
            // subtracts half of what is stored, which spreads the echoes without changing the
            // balance of frequencies.
            const float p1 = s + 0.5f * d1;
            ap1[i1] = p1;
            if (++i1 == ap1.size()) i1 = 0;
            const float out1 = d1 - 0.5f * p1;
            const float d2 = ap2[i2];
            const float p2 = out1 + 0.5f * d2;
            ap2[i2] = p2;
            if (++i2 == ap2.size()) i2 = 0;
            const float out2 = d2 - 0.5f * p2;
            o[f * C + c] = x * (1.0f - 0.275f * amount) + out2 * 0.55f * amount;
        }
    }
    w.s = std::move(o);
}

void reverse_frames(Work& w) {
    const std::size_t frames = w.frames(), C = w.ch;
    // Whole frames are swapped so channels keep their sides; with 5 frames the pairs are 0–4 and
    // 1–3 and frame 2 stays.
    for (std::size_t a = 0, b = frames; a + 1 < b; ++a, --b)
        std::swap_ranges(w.s.begin() + a * C, w.s.begin() + (a + 1) * C, w.s.begin() + (b - 1) * C);
}

void fades(Work& w, std::uint32_t in_ms, std::uint32_t out_ms) {
    const std::size_t frames = w.frames(), C = w.ch;
    // Each fade is cut to the sound's length, and where both cover a frame their gains multiply.
    const std::size_t fi = std::min<std::size_t>(frames, std::size_t(in_ms) * w.rate / 1000);
    const std::size_t fo = std::min<std::size_t>(frames, std::size_t(out_ms) * w.rate / 1000);
    for (std::size_t i = 0; i < fi; ++i) {
        const float g = float(std::sin(double(i) / double(fi) * pi / 2));
        for (std::size_t c = 0; c < C; ++c) w.s[i * C + c] *= g;
    }
    for (std::size_t i = 0; i < fo; ++i) {
        const float g = float(std::sin(double(i) / double(fo) * pi / 2));
        for (std::size_t c = 0; c < C; ++c) w.s[(frames - 1 - i) * C + c] *= g;
    }
}

// An equal-power pan swinging at 0.2 Hz; mono becomes stereo first.
void swirl(Work& w, float depth) {
    if (w.ch == 1) {
        std::vector<float> st(2 * w.s.size());
        for (std::size_t i = 0; i < w.s.size(); ++i) st[2 * i] = st[2 * i + 1] = w.s[i];
        w.s = std::move(st);
        w.ch = 2;
    }
    const std::size_t frames = w.frames(), C = w.ch;
    for (std::size_t m = 0; m < frames; ++m) {
        const double s = std::sin(double(m) * 2.0 * pi * 0.2 / double(w.rate));
        // theta = pi / 4 gives both sides gain 1. At depth 1 and s = 1 it is pi / 2: left silent,
        // right about 1.414.
        const double theta = (1.0 + double(depth) * s) * pi / 4;
        w.s[m * C] *= float(std::numbers::sqrt2 * std::cos(theta));
        w.s[m * C + 1] *= float(std::numbers::sqrt2 * std::sin(theta));
    }
}

}  // namespace

// ---- filters ----

BiquadCoefficients low_shelf(float rate, float f0, float db) {
    // A is the square root of the linear gain, since the shelf's level is A squared: 6 dB gives A
    // ≈ 1.41 and a level near 2 at the bottom end.
    const float A = std::pow(10.0f, db / 40.0f);
    const float w0 = 2.0f * kPiF * f0 / rate;
    const float cs = std::cos(w0), alpha = std::sin(w0) / 2.0f * std::sqrt(2.0f);
    const float k = 2.0f * std::sqrt(A) * alpha;
    const float a0 = (A + 1) + (A - 1) * cs + k;
    return {A * ((A + 1) - (A - 1) * cs + k) / a0, 2 * A * ((A - 1) - (A + 1) * cs) / a0,
            A * ((A + 1) - (A - 1) * cs - k) / a0, -2 * ((A - 1) + (A + 1) * cs) / a0,
            ((A + 1) + (A - 1) * cs - k) / a0};
}

BiquadCoefficients high_shelf(float rate, float f0, float db) {
    const float A = std::pow(10.0f, db / 40.0f);
    const float w0 = 2.0f * kPiF * f0 / rate;
    const float cs = std::cos(w0), alpha = std::sin(w0) / 2.0f * std::sqrt(2.0f);
    const float k = 2.0f * std::sqrt(A) * alpha;
    // The low shelf with the cosine signs flipped, so the boosted or cut side is above f0 and the
    // bottom stays at gain 1.
    const float a0 = (A + 1) - (A - 1) * cs + k;
    return {A * ((A + 1) + (A - 1) * cs + k) / a0, -2 * A * ((A - 1) + (A + 1) * cs) / a0,
            A * ((A + 1) + (A - 1) * cs - k) / a0, 2 * ((A - 1) - (A + 1) * cs) / a0,
            ((A + 1) - (A - 1) * cs - k) / a0};
}

BiquadCoefficients band_pass(float rate, float f0, float q) {
    const float w0 = 2.0f * kPiF * f0 / rate;
    const float cs = std::cos(w0), alpha = std::sin(w0) / (2.0f * q);
    const float a0 = 1.0f + alpha;
    return {alpha / a0, 0.0f, -alpha / a0, -2.0f * cs / a0, (1.0f - alpha) / a0};
}

BiquadCoefficients low_pass(float rate, float f0, float q) {
    const float w0 = 2.0f * kPiF * f0 / rate;
    const float cs = std::cos(w0), alpha = std::sin(w0) / (2.0f * q);
    const float a0 = 1.0f + alpha;
    return {(1.0f - cs) / 2.0f / a0, (1.0f - cs) / a0, (1.0f - cs) / 2.0f / a0, -2.0f * cs / a0,
            (1.0f - alpha) / a0};
}

void apply_biquad(std::span<float> samples, std::uint32_t channels, const BiquadCoefficients& k) {
    const std::size_t C = channels ? channels : 1;
    // Direct form I; the state is kept in double so low shelves stay quiet.
    for (std::size_t c = 0; c < C; ++c) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t i = c; i < samples.size(); i += C) {
            const double x = samples[i];
            const double y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
            // The older values move first, or they would be lost. y1 keeps the double y rather
            // than the rounded float stored in samples.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            samples[i] = float(y);
        }
    }
}

base::Result<DecodedAudio> render_effects(const DecodedAudio& audio, const Effects& effects) {
    const Effects e = clamp_effects(effects);
    if (is_neutral(e) || audio.channels == 0 || audio.samples.size() < audio.channels) return audio;

    Work w{audio.samples, audio.sample_rate, audio.channels};
    w.s.resize(w.frames() * w.ch);  // a trailing partial frame takes no part
    const std::uint32_t R = audio.sample_rate;
    const float Rf = float(R);
    const float ratio = std::pow(2.0f, e.semitones / 12.0f);
    // Pitch is shifted by stretching by ratio, then resampling while the nominal rate stays. Up 12
    // semitones at speed 1, 48000 frames at 48000 Hz stretch to 96000, are resampled to 24000 Hz
    // as about 48000 frames, and played at 48000 Hz sound an octave higher.
    const float stretch = ratio / e.speed;

    if (std::fabs(stretch - 1.0f) > 0.005f) time_stretch(w, double(stretch));
    if (std::fabs(ratio - 1.0f) > 0.005f && w.frames() > 0) {
        const std::uint32_t to =
            std::uint32_t(std::max<std::uint64_t>(4000, nearest(R / double(ratio))));
        DecodedAudio tmp{std::move(w.s), R, std::uint16_t(w.ch)};
        DecodedAudio shifted = TULMO_TRY(resample_audio(tmp, to));
        w.s = std::move(shifted.samples);
    }
    const std::uint32_t C = std::uint32_t(w.ch);
    if (std::fabs(e.bass) >= 0.05f)
        apply_biquad(w.s, C, low_shelf(Rf, std::min(0.45f * Rf, 200.0f), e.bass));
    if (std::fabs(e.treble) >= 0.05f)
        apply_biquad(w.s, C, high_shelf(Rf, std::min(0.45f * Rf, 3000.0f), e.treble));
    if (e.radio > 0.005f) radio(w, e.radio);
    if (e.muffle > 0.005f) {
        // From near 8000 Hz at small amounts down to 700 Hz at 1; 0.5 gives 4350 Hz.
        const float f0 = std::max(400.0f, e.muffle * 700.0f + (1.0f - e.muffle) * 8000.0f);
        apply_biquad(w.s, C, low_pass(Rf, std::min(0.45f * Rf, f0), 0.7f));
    }
    if (e.drive > 0.005f) drive(w, e.drive);
    if (e.chorus > 0.005f && w.frames() > 63) chorus(w, e.chorus);
    if (e.tremolo > 0.005f) tremolo(w, e.tremolo);
    if (e.reverb > 0.005f) reverb(w, e.reverb);
    // After the reverb, so its tail leads into the reversed sound; the fades come later still and
    // act on the final ends.
    if (e.reverse) reverse_frames(w);
    if (std::fabs(e.gain) >= 0.05f) {
        const float g = std::pow(10.0f, e.gain / 20.0f);
        for (float& x : w.s) x *= g;
    }
    if (e.fade_in_ms != 0 || e.fade_out_ms != 0) fades(w, e.fade_in_ms, e.fade_out_ms);
    // Last, since it may turn mono into stereo and C above would no longer match.
    if (e.swirl > 0.005f) swirl(w, e.swirl);

    return DecodedAudio{std::move(w.s), R, std::uint16_t(w.ch)};
}

base::Result<DecodedAudio> render_effects(DecodedAudio&& audio, const Effects& effects) {
    // A neutral record hands the caller's buffer on without a copy; any other goes to the overload
    // above, which works on its own copy.
    if (is_neutral(clamp_effects(effects)) || audio.channels == 0 ||
        audio.samples.size() < audio.channels) {
        return std::move(audio);
    }
    return render_effects(static_cast<const DecodedAudio&>(audio), effects);
}

}  // namespace tulmo::engine
