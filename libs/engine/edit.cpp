/*
 * Cuts decoded audio into kept pieces, renders effects over part of a sound and joins the result
 * back in, and reduces samples to per-bucket peaks. Times pass through ms_to_frame, and the frame
 * numbers are then multiplied by the channel count to index the interleaved samples. Both editing
 * functions bound their work before rendering or building the output, and report failure through
 * the Result. No state is kept between calls.
 */
#include "engine/edit.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/convert.h"
#include "engine/effects_render.h"

namespace tulmo::engine {

namespace {

constexpr char kNoMemory[] = "ses için bellek ayrılamadı (dosya çok büyük ya da bellek yetersiz)";

std::size_t frame_count(const DecodedAudio& a) {
    return a.channels ? a.samples.size() / a.channels : 0;
}

std::uint64_t saturate_u64(double x) {
    // The negated test sends NaN to 0 together with zero and negatives.
    if (!(x > 0)) return 0;
    // The bound is 2^64, the first double past the range; UINT64_MAX itself has no exact double,
    // and casting a value this large would be undefined.
    return x >= 18446744073709551616.0 ? UINT64_MAX : std::uint64_t(x);
}

}  // namespace

std::uint64_t ms_to_frame(double ms, std::uint32_t rate) {
    return saturate_u64(std::round(ms / 1000.0 * double(rate)));
}

base::Result<DecodedAudio> trim_keep_ranges(const DecodedAudio& audio,
                                            std::span<const TimeRange> ranges, double fade_ms) {
    if (ranges.empty()) return base::fail("en az bir parça kalmalı");
    const std::size_t C = audio.channels;
    const std::uint64_t frames = frame_count(audio);
    // Rounded down, unlike the range times: 5 ms at 44100 Hz is 220.5 frames and fades over 220.
    const std::uint64_t fade_max = saturate_u64(std::floor(fade_ms / 1000.0 * audio.sample_rate));

    // The frames each range keeps, [sc, ec); empty when it is skipped.
    auto piece_of = [&](const TimeRange& r) {
        // At 1000 Hz with 100 frames, (95, 1e300) gives s = 95 and a saturated e, clamped to [95,
        // 100), while (500, 600) clamps to [100, 100) and counts as empty.
        const std::uint64_t s = ms_to_frame(r.first, audio.sample_rate);
        std::uint64_t e = ms_to_frame(r.second, audio.sample_rate);
        const std::uint64_t sc = std::min(s, frames);
        if (e < sc) e = s;
        return std::pair{sc, std::min(e, frames)};
    };

    // Ranges come from the pipe in any number and may repeat or overlap, so
    // the result could grow without end: measure it first and hold it to the
    // engine's sample limit before anything is copied.
    const std::uint64_t limit = std::uint64_t(kMaxRenderSamples);
    std::uint64_t total = 0;
    for (const auto& r : ranges) {
        // The negated comparison also refuses a NaN at either end.
        if (!(r.second > r.first)) return base::fail("geçersiz parça: {}–{} ms", r.first, r.second);
        const auto [sc, ec] = piece_of(r);
        if (sc >= ec) continue;
        // total never exceeds limit, so the subtraction can't wrap, and comparing against what is
        // left avoids forming a sum that is too large.
        if ((ec - sc) * C > limit - total) return base::fail(kNoMemory);
        total += (ec - sc) * C;
    }
    if (total == 0) return base::fail("seçim boş");

    DecodedAudio out{{}, audio.sample_rate, audio.channels};
    out.samples.reserve(total);
    for (const auto& r : ranges) {
        const auto [sc, ec] = piece_of(r);
        if (sc >= ec) continue;
        const std::uint64_t len = ec - sc;
        const std::size_t base = out.samples.size();
        out.samples.insert(out.samples.end(), audio.samples.begin() + sc * C,
                           audio.samples.begin() + ec * C);
        // Each piece fades in and out linearly so no cut clicks.
        const std::uint64_t fade = std::min(len / 2, fade_max);
        float* piece = out.samples.data() + base;
        for (std::uint64_t k = 0; k < fade; ++k) {
            // Climbs from 1 / (fade + 1) and stops short of 1; capping fade at len / 2 keeps the
            // two ramps off each other. A 3-frame piece has fade 1, gain 1/2 at each end and an
            // untouched middle.
            const float g = float(k + 1) / float(fade + 1);
            for (std::size_t c = 0; c < C; ++c) {
                piece[k * C + c] *= g;
                piece[(len - 1 - k) * C + c] *= g;
            }
        }
    }
    return out;
}

base::Result<DecodedAudio> apply_effects_to_selection(const DecodedAudio& audio,
                                                      std::optional<TimeRange> selection,
                                                      const Effects& effects) {
    if (audio.channels == 0 || audio.samples.size() < audio.channels) return base::fail("ses boş");
    const std::size_t C = audio.channels;
    const std::size_t frames = frame_count(audio);
    std::size_t g = 0, e = frames;
    if (selection) {
        // fmax returns its other operand for NaN, so a NaN time becomes 0 like a negative one.
        const std::uint64_t u = ms_to_frame(std::fmax(selection->first, 0.0), audio.sample_rate);
        g = std::size_t(std::min<std::uint64_t>(u, frames));
        std::uint64_t w = ms_to_frame(std::fmax(selection->second, 0.0), audio.sample_rate);
        // An end before the start collapses to the start, which the check below refuses as empty.
        if (w < g) w = u;
        e = std::size_t(std::min<std::uint64_t>(w, frames));
        if (u >= e) return base::fail("seçili bölge boş");
    }

    DecodedAudio region{
        std::vector<float>(audio.samples.begin() + g * C, audio.samples.begin() + e * C),
        audio.sample_rate, audio.channels};
    // Editing requests come from the pipe: bound what the render may allocate
    // the same way clip preparation does.
    TULMO_CHECK(check_render_budget(region, effects));
    DecodedAudio rendered = TULMO_TRY(render_effects(region, effects));
    // With nothing outside the region there is nothing to join, so the render keeps its own length
    // and channel count.
    if (g == 0 && e == frames) return rendered;

    // Splice the rendered region back between the untouched parts.
    std::vector<float> input_stereo;
    const std::vector<float>* input = &audio.samples;
    std::size_t OC = C;
    if (rendered.channels != C) {
        // Mono turning into stereo is the one change handled: the input is doubled to match, so
        // both sources of the splice share OC.
        if (!(C == 1 && rendered.channels == 2))
            return base::fail("efekt kanal sayısını beklenmedik biçimde değiştirdi");
        input_stereo.resize(2 * frames);
        for (std::size_t f = 0; f < frames; ++f)
            input_stereo[2 * f] = input_stereo[2 * f + 1] = audio.samples[f];
        input = &input_stereo;
        OC = 2;
    }
    const std::vector<float>& in = *input;
    const std::size_t rf = frame_count(rendered);

    DecodedAudio out{{}, audio.sample_rate, std::uint16_t(OC)};
    out.samples.reserve((frames - (e - g) + rf) * OC);
    out.samples.insert(out.samples.end(), in.begin(), in.begin() + g * OC);
    out.samples.insert(out.samples.end(), rendered.samples.begin(),
                       rendered.samples.begin() + rf * OC);
    out.samples.insert(out.samples.end(), in.begin() + e * OC, in.begin() + frames * OC);

    const std::size_t J = std::max<std::size_t>(1, std::size_t(audio.sample_rate) * 5 / 1000);
    // A selection starting at frame 0 gives g = 0 and no fade here. At 48000 Hz J is 240, so a
    // full fade raises the rendered weight from 0.5/240 to 239.5/240.
    const std::size_t p = std::min({g, J, rf / 2});
    for (std::size_t i = 0; i < p; ++i) {
        const float y = (float(i) + 0.5f) / float(p);
        for (std::size_t c = 0; c < OC; ++c)
            out.samples[(g + i) * OC + c] =
                rendered.samples[i * OC + c] * y + in[(g + i) * OC + c] * (1.0f - y);
    }
    // The end fade leaves out the p frames already blended at the start, and is empty when the
    // selection reaches the end of the sound.
    const std::size_t q = std::min({rf - p, J, frames - e});
    for (std::size_t i = 0; i < q; ++i) {
        const float y = (float(i) + 0.5f) / float(q);
        const std::size_t r = rf - 1 - i;  // counting back from the last rendered frame
        for (std::size_t c = 0; c < OC; ++c)
            out.samples[(g + r) * OC + c] =
                rendered.samples[r * OC + c] * y + in[(e - 1 - i) * OC + c] * (1.0f - y);
    }
    return out;
}

std::vector<float> compute_peaks(std::span<const float> samples, std::uint32_t channels,
                                 std::size_t buckets) {
    std::vector<float> peaks(buckets, 0.0f);
    if (channels == 0 || buckets == 0 || samples.size() < channels) return peaks;
    const std::uint64_t frames = samples.size() / channels;
    for (std::size_t i = 0; i < buckets; ++i) {
        const std::uint64_t first = frames * i / buckets;
        // At least one frame per bucket, so more buckets than frames repeat frames: with 10 frames
        // in 20 buckets, bucket 2 gets first = 1 and last = 2, the same as bucket 3.
        const std::uint64_t last =
            std::min(std::max(frames * (i + 1) / buckets, first + 1), frames);
        float peak = 0.0f;
        for (std::uint64_t k = first * channels; k < last * channels; ++k) {
            const float a = std::fabs(samples[k]);
            if (a > peak) peak = a;  // NaN never compares greater
        }
        peaks[i] = peak;
    }
    return peaks;
}

}  // namespace tulmo::engine
