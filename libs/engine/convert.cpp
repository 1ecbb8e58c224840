/*
 * Turns decoded audio into stereo clips at 48 kHz. prepare_clip first has check_render_budget
 * refuse malformed or oversized signals, then orders channel and rate conversion by the channel
 * count. Channel changes go through a mono average; rate changes run an FftResampler over whole
 * chunks and trim its delay. Calls share no state, since each builds its own resampler and
 * buffers. prepare_clip turns a failed allocation into an error, whereas convert_channels lets the
 * exception out.
 */
#include "engine/convert.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/convert_resampler.h"

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Result;
using base::Status;

namespace {

constexpr char kBadFormat[] = "geçersiz ses biçimi";
constexpr char kTooBig[] = "ses için bellek ayrılamadı (dosya çok büyük ya da bellek yetersiz)";

// Mono input comes back as a copy. Otherwise each output is the plain mean of its frame: six
// channels with 0.6 in one and silence in the rest give 0.1.
std::vector<float> to_mono(const DecodedAudio& a) {
    if (a.channels == 1) return a.samples;
    const std::size_t c = a.channels;
    const std::size_t frames = a.frames();
    std::vector<float> mono(frames);
    const float div = float(c);
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = a.samples.data() + f * c;
        float sum = 0.0f;
        for (std::size_t ch = 0; ch < c; ++ch) sum += frame[ch];
        mono[f] = sum / div;
    }
    return mono;
}

// The converter run over a whole signal: full chunks, the rest padded with
// silence, silent chunks until the delay and E frames are out; the delay is
// dropped and the output cut to E frames.
void run_resampler(FftResampler& rs, const AudioView& a, std::size_t out_frames,
                   std::vector<float>& out) {
    const std::size_t c = a.channels;
    const std::size_t in_frames = a.frames();
    const std::size_t b_in = rs.input_frames();
    const std::size_t b_out = rs.output_frames();
    const std::size_t delay = rs.delay();
    // Enough chunks to take all input and also to push the delay and the wanted frames out. For
    // 1000 frames from 44100 to 48000 Hz, b_in is 1029, b_out 1120 and out_frames 1089: one chunk
    // takes the input, but a delay above 31 frames needs a second.
    const std::size_t chunks =
        std::max((in_frames + b_in - 1) / b_in, (delay + out_frames + b_out - 1) / b_out);

    std::vector<float> in_buf(c * b_in), out_buf(c * b_out);
    std::vector<const float*> in_ptr(c);
    std::vector<float*> out_ptr(c);
    // The resampler wants one plane per channel, while the signal is interleaved, so channel ch
    // gets its own run of b_in floats here and b_out floats on the way out.
    for (std::size_t ch = 0; ch < c; ++ch) {
        in_ptr[ch] = in_buf.data() + ch * b_in;
        out_ptr[ch] = out_buf.data() + ch * b_out;
    }

    const float* src = a.samples.data();
    float* dst = out.data();
    for (std::size_t i = 0; i < chunks; ++i) {
        const std::size_t first = i * b_in;
        // Zero once the input is used up, which makes the remaining chunks pure silence.
        const std::size_t have = first < in_frames ? std::min(b_in, in_frames - first) : 0;
        for (std::size_t ch = 0; ch < c; ++ch) {
            float* d = in_buf.data() + ch * b_in;
            const float* s = src + first * c + ch;
            for (std::size_t f = 0; f < have; ++f) d[f] = s[f * c];
            // The buffer still holds the previous chunk, so the unused end must be cleared or old
            // samples would sound again.
            std::fill(d + have, d + b_in, 0.0f);
        }
        // Each call adds the tail kept from the one before, so the chunks must go in order and rs
        // must be fresh or reset.
        rs.process(in_ptr, out_ptr);

        // Output frames [i·B_out, (i+1)·B_out) land at [.. − delay], within [0, E).
        const std::size_t start = i * b_out;
        // Clips this chunk to the wanted window. A chunk that lies wholly inside the delay gets lo
        // >= hi and writes nothing.
        const std::size_t lo = std::max(start, delay);
        const std::size_t hi = std::min(start + b_out, delay + out_frames);
        for (std::size_t g = lo; g < hi; ++g) {
            float* frame = dst + (g - delay) * c;
            for (std::size_t ch = 0; ch < c; ++ch) frame[ch] = out_buf[ch * b_out + (g - start)];
        }
    }
}

}  // namespace

DecodedAudio convert_channels(const DecodedAudio& audio, std::uint16_t channels) {
    DecodedAudio out;
    out.sample_rate = audio.sample_rate;
    out.channels = channels;
    if (channels == audio.channels) {
        out.samples = audio.samples;
        return out;
    }
    std::vector<float> mono = to_mono(audio);
    if (channels == 1) {
        out.samples = std::move(mono);
        return out;
    }
    out.samples.resize(mono.size() * channels);
    float* d = out.samples.data();
    // fill_n returns the position after its run, so d moves on by one output frame per mono value.
    for (float v : mono) d = std::fill_n(d, channels, v);
    return out;
}

Result<DecodedAudio> resample_audio(const DecodedAudio& audio, std::uint32_t rate) {
    return resample_audio(AudioView{audio.samples, audio.sample_rate, audio.channels}, rate);
}

Result<DecodedAudio> resample_audio(const AudioView& audio, std::uint32_t rate) {
    const std::size_t c = audio.channels;
    if (rate == audio.sample_rate || c == 0 || audio.samples.size() < c) {
        DecodedAudio copy;
        // This path keeps even a trailing partial frame, which the resampling path drops.
        copy.samples.assign(audio.samples.begin(), audio.samples.end());
        copy.channels = audio.channels;
        copy.sample_rate = rate;
        return copy;
    }
    auto rs = FftResampler::create(audio.sample_rate, rate, kResampleChunk, c);
    if (!rs) return fail(Error("örnekleyici oluşturulamadı", rs.error().text()));

    const std::size_t in_frames = audio.frames();
    // Rounding up keeps the last fraction of a frame: 1000 frames from 44100 to 48000 Hz come to
    // 1088.4, hence 1089.
    const double expected = std::ceil(double(in_frames) * double(rate) / double(audio.sample_rate));
    DecodedAudio out;
    out.sample_rate = rate;
    out.channels = audio.channels;
    // Callers on the clip path have checked the budget; others may still ask
    // for more than memory holds, which is an error here, not a crash.
    if (!(expected * double(c) < double(out.samples.max_size()))) {
        return fail(Error("yeniden örnekleme", "bellek yetersiz"));
    }
    // The size test has to come first, because casting a double beyond the range of size_t is
    // undefined.
    const auto out_frames = std::size_t(expected);
    try {
        out.samples.resize(out_frames * c);
        run_resampler(*rs, audio, out_frames, out.samples);
    } catch (const std::bad_alloc&) {
        return fail(Error("yeniden örnekleme", "bellek yetersiz"));
    }
    return out;
}

Status check_render_budget(std::size_t samples, std::uint32_t rate, std::uint16_t channels,
                           const Effects& effects) {
    // The channel test must precede the remainder, which would otherwise divide by zero.
    if (rate == 0 || channels < 1 || channels > 8 || samples % channels != 0) {
        return fail(kBadFormat);
    }
    const Effects e = clamp_effects(effects);
    const double len = double(samples);
    const double frames = double(samples / channels);
    const double r = double(rate);
    const double pitch = std::pow(2.0, double(e.semitones) / 12.0);
    const double speed = double(e.speed);
    // Extra frames for the reverb to ring out, none at 0.005 or below. A reverb of 0.5 at 48000 Hz
    // adds 1.05 s, or 50400 frames.
    const double tail = e.reverb > 0.005f ? (double(e.reverb) * 1.4 + 0.35) * r : 0.0;
    // The rendering at the source rate (swirl may make mono stereo) ...
    const double a = std::ceil(std::max(pitch / speed, 1.0) * frames + tail);
    const double b = double(std::max<int>(channels, 2)) * a;
    // ... and the stereo clip at 48 kHz made from it.
    const double c = 2.0 * std::ceil((frames / speed + tail) * double(kMixRate) / r);
    // Either stage can be the larger. A minute of 8000 Hz mono with speed 1, no pitch shift and no
    // reverb is 960000 samples at the source rate but 5760000 as a clip, so the clip decides.
    double predicted = std::isnan(c) ? b : std::max(b, c);
    predicted = std::max(predicted, len);
    // The finite test is needed for NaN, which compares false with the limit and would pass.
    if (!std::isfinite(predicted) || predicted > kMaxRenderSamples) return fail(kTooBig);
    return {};
}

Status check_render_budget(const DecodedAudio& audio, const Effects& effects) {
    return check_render_budget(audio.samples.size(), audio.sample_rate, audio.channels, effects);
}

Result<Clip> prepare_clip(const DecodedAudio& audio) {
    // Beyond this check the rate is not zero, there are 1 to 8 channels and the last frame is
    // whole; the branches below rely on it.
    TULMO_CHECK(check_render_budget(audio, kNeutralEffects));
    try {
        if (audio.channels == 2) {
            if (audio.sample_rate == kMixRate) return Clip(audio.samples);
            auto r = TULMO_TRY(resample_audio(audio, kMixRate));
            return Clip(std::move(r.samples));
        }
        if (audio.channels == 1) {
            // Both stereo channels would be resampled alike: resampling the mono
            // signal once and doubling it gives the same samples for half the work.
            if (audio.sample_rate == kMixRate) return Clip(convert_channels(audio, 2).samples);
            DecodedAudio mono = TULMO_TRY(resample_audio(audio, kMixRate));
            DecodedAudio stereo = convert_channels(mono, 2);
            // Releases the mono buffer before the clip is made, so that the two signals are not
            // both held longer than needed.
            mono = {};
            return Clip(std::move(stereo.samples));
        }
        // With three channels or more the fold comes first, so the resampler runs on two channels
        // instead of up to eight.
        DecodedAudio stereo = convert_channels(audio, 2);
        if (stereo.sample_rate == kMixRate) return Clip(std::move(stereo.samples));
        auto r = TULMO_TRY(resample_audio(stereo, kMixRate));
        stereo = {};
        return Clip(std::move(r.samples));
    } catch (const std::bad_alloc&) {
        return fail(kTooBig);
    }
}

Result<Clip> prepare_clip(DecodedAudio&& audio) {
    if (audio.channels != 2 || audio.sample_rate != kMixRate) {
        // Moving into a local frees the caller's samples when this returns, on failure too.
        DecodedAudio given = std::move(audio);
        return prepare_clip(static_cast<const DecodedAudio&>(given));
    }
    // A refusal here leaves the caller's samples in place, since they are moved only afterwards.
    TULMO_CHECK(check_render_budget(audio, kNeutralEffects));
    try {
        return Clip(std::move(audio.samples));
    } catch (const std::bad_alloc&) {
        return fail(kTooBig);
    }
}

}  // namespace tulmo::engine
