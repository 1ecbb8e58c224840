/*
 * Checks trimming, peaks and effect splicing at their edges, with inputs chosen so the expected
 * samples can be worked out by hand. Constant signals make an output sample show the gain or mix
 * applied to it, and a ramp whose samples equal their frame numbers shows where a piece came from.
 * Errors are matched by their full text, so a change of wording in the engine fails here.
 */
#include "engine/edit.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

constexpr char kNoMemory[] = "ses için bellek ayrılamadı (dosya çok büyük ya da bellek yetersiz)";

DecodedAudio constant(float v, std::size_t frames, std::uint32_t rate, std::uint16_t channels) {
    return DecodedAudio{std::vector<float>(frames * channels, v), rate, channels};
}

TEST(Trim, KeepsRangesWithEdgeFades) {
    const DecodedAudio in = constant(1.0f, 4 * 48000, 48000, 1);
    const std::vector<TimeRange> keep = {{0, 1000}, {2000, 3000}};
    auto out = trim_keep_ranges(in, keep, kTrimFadeMs);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->frames(), 96000u);
    EXPECT_EQ(out->sample_rate, 48000u);
    // Each piece is 48000 frames with 240-frame fades, so its edge frames have gain 1/241, frame
    // 239 has 240/241 and frame 240 is the first at full level.
    for (std::size_t base : {0, 48000}) {
        EXPECT_FLOAT_EQ(out->samples[base], 1.0f / 241);
        EXPECT_FLOAT_EQ(out->samples[base + 47999], 1.0f / 241);
        EXPECT_FLOAT_EQ(out->samples[base + 239], 240.0f / 241);
        EXPECT_EQ(out->samples[base + 240], 1.0f);
        EXPECT_EQ(out->samples[base + 47999 - 240], 1.0f);
    }
    // 44100 Hz gives a 220-frame fade.
    auto cd = trim_keep_ranges(constant(1.0f, 44100, 44100, 2), keep, kTrimFadeMs);
    ASSERT_TRUE(cd);
    EXPECT_FLOAT_EQ(cd->samples[0], 1.0f / 221);
    EXPECT_EQ(cd->samples[2 * 220], 1.0f);
}

TEST(Trim, ShortPiecesOutOfOrderAndBeyondTheEnd) {
    DecodedAudio in{{}, 1000, 1};  // 1 frame per ms
    for (int i = 0; i < 100; ++i) in.samples.push_back(float(i));
    // Pieces of 3 and 2 frames fade over one frame at gain 1/2, the third range lies past the end
    // and is dropped, and the last is clamped to frames 95 to 99, with gains 1/3, 2/3, 1, 2/3,
    // 1/3.
    const std::vector<TimeRange> keep = {{50, 53}, {10, 12}, {500, 600}, {95, 1e300}};
    auto out = trim_keep_ranges(in, keep, kTrimFadeMs);
    ASSERT_TRUE(out);
    const std::vector<float> want = {50 * 0.5f,     51,        52 * 0.5f,     10 * 0.5f,
                                     11 * 0.5f,     95 / 3.0f, 96 * 2 / 3.0f, 97,
                                     98 * 2 / 3.0f, 99 / 3.0f};
    ASSERT_EQ(out->samples.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(out->samples[i], want[i]) << i;
}

TEST(Trim, Errors) {
    const DecodedAudio in = constant(0.5f, 1000, 1000, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<TimeRange> keep;
        const char* text;
    };
    // A bad range fails the whole call even after a good one; ranges that are valid but lie past
    // the one-second input leave an empty selection.
    const std::vector<Case> cases = {
        {{}, "en az bir parça kalmalı"},
        {{{1000, 1000}}, "geçersiz parça: 1000–1000 ms"},
        {{{0, 10}, {12.5, 3}}, "geçersiz parça: 12.5–3 ms"},
        {{{nan, 5}}, "geçersiz parça: nan–5 ms"},
        {{{2000, 3000}, {1500, 1600}}, "seçim boş"},
    };
    for (const Case& c : cases) {
        auto out = trim_keep_ranges(in, c.keep, kTrimFadeMs);
        ASSERT_FALSE(out) << c.text;
        EXPECT_EQ(out.error().text(), c.text);
    }
}

TEST(Trim, RepeatedRangesCannotGrowPastTheSampleLimit) {
    // 2^20 samples of stereo: 128 copies would fill the 2^27 limit exactly, one
    // more piece passes it and is refused before anything is copied.
    const DecodedAudio in = constant(0.25f, 1 << 19, 48000, 2);
    // 2^19 frames in milliseconds, about 10922.67; ms_to_frame rounds it back to exactly 2^19.
    const double ms = double(1 << 19) / 48.0;
    std::vector<TimeRange> keep(128, TimeRange{0, ms});
    keep.push_back({0, 1});
    auto over = trim_keep_ranges(in, keep, kTrimFadeMs);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text(), kNoMemory);
    // A million overlapping ranges are refused just as quickly.
    std::vector<TimeRange> many(1'000'000, TimeRange{0, ms});
    EXPECT_EQ(trim_keep_ranges(in, many, kTrimFadeMs).error().text(), kNoMemory);
    // An invalid range met before the limit is passed is reported as such.
    many[3] = {5, 5};
    // Only three good ranges, 3 × 2^20 samples, come before the bad one.
    EXPECT_EQ(trim_keep_ranges(in, many, kTrimFadeMs).error().text(), "geçersiz parça: 5–5 ms");
    // Repeats within the limit are kept.
    auto twice = trim_keep_ranges(in, std::vector<TimeRange>(2, TimeRange{0, ms}), kTrimFadeMs);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->samples.size(), 2u << 20);
}

TEST(Peaks, BucketsCoverTheirFrames) {
    std::vector<float> s = {0.1f, -0.9f, 0.2f, 0.3f, -0.4f, 0.5f, 0.6f, -0.7f, 0.8f, 0.05f};
    auto p = compute_peaks(s, 1, 20);
    ASSERT_EQ(p.size(), 20u);
    // Twice as many buckets as frames, so each frame fills two neighbours.
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(p[i], std::fabs(s[i / 2])) << i;
    // Five stereo frames: bucket 0 takes frames 0 and 1, bucket 1 takes frames 2 to 4, with both
    // channels counted.
    EXPECT_EQ(compute_peaks(s, 2, 2), (std::vector<float>{0.9f, 0.8f}));
    // The NaN replaces the largest value, so the peak falls to the next one, 0.8.
    s[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(compute_peaks(s, 1, 1), std::vector<float>{0.8f});
    EXPECT_EQ(compute_peaks(s, 0, 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(compute_peaks({}, 2, 4), std::vector<float>(4, 0.0f));
    EXPECT_TRUE(compute_peaks(s, 1, 0).empty());
}

// Gain alone scales every sample equally, so a constant input gives a constant wet level and only
// the crossfades vary.
Effects louder() {
    Effects e;
    e.gain = 6;
    return e;
}

TEST(EffectsOnSelection, SplicesWithCrossfadesOnlyWhereAudioIsUntouched) {
    const DecodedAudio in = constant(0.25f, 48000, 48000, 1);
    // 6 dB is a factor of 10^(6/20), about 1.995.
    const float wet = 0.25f * std::pow(10.0f, 0.3f);
    // Frames 12000 to 35999 are selected, with 240-frame crossfades inside both ends.
    auto mid = apply_effects_to_selection(in, TimeRange{250, 750}, louder());
    ASSERT_TRUE(mid);
    ASSERT_EQ(mid->frames(), 48000u);
    EXPECT_EQ(mid->samples[11999], 0.25f);
    EXPECT_FLOAT_EQ(mid->samples[12000], wet * (0.5f / 240) + 0.25f * (1 - 0.5f / 240));
    EXPECT_FLOAT_EQ(mid->samples[12000 + 239], wet * (239.5f / 240) + 0.25f * (0.5f / 240));
    EXPECT_EQ(mid->samples[12240], wet);
    EXPECT_FLOAT_EQ(mid->samples[35999], wet * (0.5f / 240) + 0.25f * (1 - 0.5f / 240));
    EXPECT_EQ(mid->samples[36000], 0.25f);

    auto head = apply_effects_to_selection(in, TimeRange{0, 500}, louder());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->samples[0], wet);  // no crossfade at the sound's start
    auto tail = apply_effects_to_selection(in, TimeRange{500, 2000}, louder());
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->samples[47999], wet);  // nor at its end
    EXPECT_NE(tail->samples[24000], wet);
}

TEST(EffectsOnSelection, WholeSoundComesBackAsRendered) {
    const DecodedAudio in = constant(0.25f, 48000, 48000, 2);
    Effects e;
    e.speed = 2;
    // Speed 2 halves the length; with no selection the render is returned without splicing.
    auto out = apply_effects_to_selection(in, std::nullopt, e);
    ASSERT_TRUE(out);
    EXPECT_NEAR(double(out->frames()), 24000.0, 1.0);
}

TEST(EffectsOnSelection, MonoWithSwirlBecomesStereoThroughout) {
    const DecodedAudio in = constant(0.25f, 4800, 48000, 1);
    Effects e;
    e.swirl = 1;
    // Frames 960 to 2879 are swirled; the first and last frames checked below lie outside, so they
    // are the mono input copied to both sides.
    auto out = apply_effects_to_selection(in, TimeRange{20, 60}, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->channels, 2);
    ASSERT_EQ(out->frames(), 4800u);
    EXPECT_EQ(out->samples[0], 0.25f);
    EXPECT_EQ(out->samples[1], 0.25f);
    EXPECT_EQ(out->samples[2 * 4799 + 1], 0.25f);
}

TEST(EffectsOnSelection, Errors) {
    const DecodedAudio in = constant(0.25f, 4800, 48000, 1);
    // The sound lasts 100 ms, so 500 ms starts past its end; 50 to 50 has no length.
    EXPECT_EQ(apply_effects_to_selection(in, TimeRange{500, 900}, louder()).error().text(),
              "seçili bölge boş");
    EXPECT_EQ(apply_effects_to_selection(in, TimeRange{50, 50}, louder()).error().text(),
              "seçili bölge boş");
    EXPECT_EQ(apply_effects_to_selection(DecodedAudio{{}, 48000, 2}, std::nullopt, louder())
                  .error()
                  .text(),
              "ses boş");
    EXPECT_EQ(apply_effects_to_selection(DecodedAudio{{0.1f}, 48000, 0}, std::nullopt, louder())
                  .error()
                  .text(),
              "ses boş");
}

TEST(EffectsOnSelection, RefusesARenderPastTheBudgetBeforeRendering) {
    // 12 minutes at 4000 Hz mono slowed to half speed would make a clip of
    // 2 × 2 × 12 × 2.88M samples at 48 kHz: past the limit.
    const DecodedAudio in = constant(0.1f, 2'880'000, 4000, 1);
    Effects e;
    e.speed = 0.5f;
    // The end is clamped to the whole sound, and the 138.24 million samples stand against a limit
    // of 2^27, about 134.2 million.
    auto out = apply_effects_to_selection(in, TimeRange{0, 1e9}, e);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), kNoMemory);
}

}  // namespace
}  // namespace tulmo::engine
