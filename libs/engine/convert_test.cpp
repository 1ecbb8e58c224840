#include "engine/convert.h"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/convert_resampler.h"

namespace tulmo::engine {
namespace {

DecodedAudio make(std::vector<float> s, std::uint32_t rate, std::uint16_t ch) {
    DecodedAudio a;
    a.samples = std::move(s);
    a.sample_rate = rate;
    a.channels = ch;
    return a;
}

// `frames` frames of a sine in every channel, optionally ramped in and out
// over `ramp` frames so the edges do not splash energy across the spectrum.
DecodedAudio sine(double hz, double amp, std::uint32_t rate, std::uint16_t ch, std::size_t frames,
                  std::size_t ramp = 0) {
    DecodedAudio a = make(std::vector<float>(frames * ch), rate, ch);
    for (std::size_t f = 0; f < frames; ++f) {
        double g = 1.0;
        if (ramp) {
            const std::size_t edge = std::min(f, frames - 1 - f);
            if (edge < ramp)
                g = 0.5 - 0.5 * std::cos(std::numbers::pi * double(edge) / double(ramp));
        }
        const double v = amp * g * std::sin(2 * std::numbers::pi * hz * double(f) / rate);
        for (std::size_t c = 0; c < ch; ++c) a.samples[f * ch + c] = float(v);
    }
    return a;
}

double rms(const DecodedAudio& a, std::size_t ch, std::size_t skip) {
    const std::size_t frames = a.frames();
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t f = skip; f + skip < frames; ++f, ++n) {
        const double v = a.samples[f * a.channels + ch];
        sum += v * v;
    }
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

double db(double x) { return 20.0 * std::log10(x); }

TEST(ConvertChannels, AveragesToMonoAndRepeats) {
    struct Case {
        std::vector<float> in;
        std::uint16_t from, to;
        std::vector<float> want;
    };
    const Case cases[] = {
        // stereo to mono is (L + R) / 2
        {{0.5f, -0.5f, 1.0f, 0.5f}, 2, 1, {0.0f, 0.75f}},
        // mono to stereo doubles each sample
        {{0.25f, -1.0f}, 1, 2, {0.25f, 0.25f, -1.0f, -1.0f}},
        // equal counts copy, a partial frame included
        {{1.0f, 2.0f, 3.0f}, 2, 2, {1.0f, 2.0f, 3.0f}},
        // three channels with a trailing sample: the partial frame is dropped
        {{0.3f, 0.6f, 0.9f, 0.1f}, 3, 2, {0.6f, 0.6f}},
        // 5.1 to stereo: the average of all six, low-frequency channel included
        {{0.6f, 0.0f, 0.0f, 0.6f, 0.0f, 0.0f}, 6, 2, {0.2f, 0.2f}},
        // mono to 8 channels
        {{0.5f}, 1, 8, std::vector<float>(8, 0.5f)},
        {{}, 2, 1, {}},
    };
    for (const auto& c : cases) {
        const auto out = convert_channels(make(c.in, 44100, c.from), c.to);
        EXPECT_EQ(out.channels, c.to);
        EXPECT_EQ(out.sample_rate, 44100u);
        ASSERT_EQ(out.samples.size(), c.want.size()) << c.from << " -> " << c.to;
        for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_FLOAT_EQ(out.samples[i], c.want[i]);
    }
}

TEST(ConvertChannels, SumsInChannelOrderInSinglePrecision) {
    // 1e8 + 1 − 1e8 is 0 in float when summed left to right.
    const auto out = convert_channels(make({1e8f, 1.0f, -1e8f}, 48000, 3), 1);
    ASSERT_EQ(out.samples.size(), 1u);
    EXPECT_EQ(out.samples[0], 0.0f);
}

TEST(ResampleAudio, OutputLengthIsExactlyTheCeiling) {
    struct Case {
        std::uint32_t from, to;
        std::size_t frames, want;
    };
    const Case cases[] = {
        {44100, 48000, 44100, 48000}, {22050, 48000, 1, 3},       {48000, 16000, 48000, 16000},
        {44100, 16000, 1000, 363},    {16000, 48000, 7, 21},      {44100, 43341, 30000, 29484},
        {48000, 44100, 480, 441},     {8000, 48000, 2049, 12294},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ", " << c.frames);
        auto r = resample_audio(make(std::vector<float>(c.frames * 2, 0.1f), c.from, 2), c.to);
        ASSERT_TRUE(r.has_value()) << r.error().text();
        EXPECT_EQ(r->sample_rate, c.to);
        EXPECT_EQ(r->channels, 2);
        EXPECT_EQ(r->frames(), c.want);
        EXPECT_EQ(r->samples.size(), c.want * 2);
    }
}

TEST(ResampleAudio, CopiesRelabelsAndRefuses) {
    const auto a = make({0.1f, 0.2f, 0.3f, 0.4f}, 48000, 2);
    auto same = resample_audio(a, 48000);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->samples, a.samples);

    // Nothing to convert: labelled with the new rate, 0 Hz included.
    auto empty = resample_audio(make({}, 44100, 2), 0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->sample_rate, 0u);
    EXPECT_TRUE(empty->samples.empty());
    auto partial = resample_audio(make({0.5f}, 44100, 2), 48000);
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->samples, std::vector<float>{0.5f});
    EXPECT_EQ(partial->sample_rate, 48000u);
    auto no_channels = resample_audio(make({0.5f, 0.5f}, 44100, 0), 48000);
    ASSERT_TRUE(no_channels.has_value());
    EXPECT_EQ(no_channels->sample_rate, 48000u);

    auto to_zero = resample_audio(a, 0);
    ASSERT_FALSE(to_zero.has_value());
    EXPECT_EQ(to_zero.error().message(), "örnekleyici oluşturulamadı");
    EXPECT_FALSE(to_zero.error().causes().empty());
    auto from_zero = resample_audio(make({0.1f, 0.2f}, 0, 2), 48000);
    ASSERT_FALSE(from_zero.has_value());
    EXPECT_EQ(from_zero.error().message(), "örnekleyici oluşturulamadı");
}

// An ideal resampler's output for a sine: the filter is linear-phase with its
// centre on input tap B_in / 2 and B_out / 2 output frames are dropped.
void expect_sine_tracks(const DecodedAudio& in, const DecodedAudio& out, double hz, double amp,
                        double tol) {
    auto rs = FftResampler::create(in.sample_rate, out.sample_rate, kResampleChunk, 1).value();
    const double ratio = double(in.sample_rate) / out.sample_rate;
    const double lag = double(rs.input_frames() / 2);
    const std::size_t skip = rs.output_frames() + 200;
    double worst = 0;
    for (std::size_t n = skip; n + skip < out.frames(); ++n) {
        const double t = double(n + rs.delay()) * ratio - lag;  // in input frames
        const double want = amp * std::sin(2 * std::numbers::pi * hz * t / in.sample_rate);
        for (std::size_t c = 0; c < out.channels; ++c) {
            worst = std::max(worst, std::abs(out.samples[n * out.channels + c] - want));
        }
    }
    EXPECT_LT(worst, tol);
}

TEST(ResampleAudio, SineKeepsItsLevelAndPhase) {
    struct Case {
        std::uint32_t from, to;
        double hz;
    };
    // 44100 → 43341 and 48000 → 48001 have prime-heavy chunks (14700 → 14447,
    // 48000 → 48001); 96000 → 171053 makes 2·171053-point inverse transforms,
    // as a pitch shift down can.
    const Case cases[] = {{44100, 48000, 1000},  {48000, 44100, 1000}, {48000, 16000, 1000},
                          {16000, 48000, 1000},  {44100, 43341, 1000}, {48000, 48001, 1000},
                          {96000, 171053, 1000}, {44100, 48000, 15000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " at " << c.hz);
        auto rs = FftResampler::create(c.from, c.to, kResampleChunk, 1).value();
        // Long enough for whole chunks of steady output between the edges.
        const std::size_t frames = std::max<std::size_t>(c.from / 2, 4 * rs.input_frames());
        const auto in = sine(c.hz, 0.5, c.from, 2, frames);
        auto out = resample_audio(in, c.to);
        ASSERT_TRUE(out.has_value()) << out.error().text();
        const std::size_t skip = rs.output_frames() + 200;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const double level = db(rms(*out, ch, skip)) - db(0.5 / std::sqrt(2.0));
            EXPECT_LT(std::abs(level), 0.01) << "channel " << ch;
        }
        expect_sine_tracks(in, *out, c.hz, 0.5, 1e-4);
    }
}

TEST(ResampleAudio, TwentyKilohertzIsRemovedGoingTo16k) {
    // One second of a 20 kHz tone, ramped in and out over 2000 frames.
    const auto in = sine(20000, 1.0, 44100, 1, 44100, 2000);
    auto out = resample_audio(in, 16000);
    ASSERT_TRUE(out.has_value());
    const double in_level = db(rms(in, 0, 2000));
    const double out_level = db(rms(*out, 0, 100));
    EXPECT_LT(out_level - in_level, -90.0) << "attenuation " << in_level - out_level << " dB";

    // Unramped, with 100 frames skipped at each end.
    const auto hard = sine(20000, 1.0, 44100, 1, 44100);
    auto hard_out = resample_audio(hard, 16000);
    ASSERT_TRUE(hard_out.has_value());
    EXPECT_LT(db(rms(*hard_out, 0, 100)) - db(rms(hard, 0, 0)), -90.0);
}

TEST(ResampleAudio, NoiseMatchesOneChunkedConverterRun) {
    // The whole-signal path against the converter driven by hand: chunks of
    // B_in, zero padding, delay dropped, cut to E.
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    DecodedAudio in = make(std::vector<float>(5000 * 3), 44100, 3);
    for (auto& v : in.samples) v = d(rng);
    auto out = resample_audio(in, 48000).value();
    const std::size_t e = 5443;  // ceil(5000 · 48000 / 44100)
    ASSERT_EQ(out.frames(), e);

    auto rs = FftResampler::create(44100, 48000, kResampleChunk, 1).value();
    for (std::size_t ch = 0; ch < 3; ++ch) {
        rs.reset();
        std::vector<float> all;
        for (std::size_t first = 0; all.size() < rs.delay() + e; first += rs.input_frames()) {
            std::vector<float> x(rs.input_frames(), 0.0f);
            for (std::size_t f = 0; f < x.size() && first + f < 5000; ++f) {
                x[f] = in.samples[(first + f) * 3 + ch];
            }
            std::vector<float> y(rs.output_frames());
            const float* ip[] = {x.data()};
            float* op[] = {y.data()};
            rs.process(ip, op);
            all.insert(all.end(), y.begin(), y.end());
        }
        for (std::size_t n = 0; n < e; ++n) {
            ASSERT_EQ(out.samples[n * 3 + ch], all[n + rs.delay()]) << ch << " " << n;
        }
    }
}

TEST(RenderBudget, PredictsTheLargerOfRenderingAndClip) {
    const std::size_t limit = 134217728;
    Effects neutral;
    Effects slow;
    slow.speed = 0.5f;
    Effects very_slow;  // clamped to 0.5 before the prediction
    very_slow.speed = 0.1f;
    Effects up;
    up.semitones = 12.0f;
    Effects way_up;
    way_up.semitones = 40.0f;
    Effects tiny_reverb;
    tiny_reverb.reverb = 0.005f;
    Effects full_reverb;
    full_reverb.reverb = 1.0f;

    struct Case {
        std::size_t frames;
        std::uint32_t rate;
        std::uint16_t channels;
        Effects fx;
        bool ok;
    };
    const std::size_t twenty_min = 20 * 60 * 48000;
    const Case cases[] = {
        // Mono at 48 kHz predicts the stereo clip: 2·F.
        {limit / 2, 48000, 1, neutral, true},
        {limit / 2 + 1, 48000, 1, neutral, false},
        // Half speed doubles the length: 4·F.
        {limit / 4, 48000, 1, slow, true},
        {limit / 4 + 1, 48000, 1, slow, false},
        {limit / 4, 48000, 1, very_slow, true},
        {limit / 4 + 1, 48000, 1, very_slow, false},
        // 20 minutes of 48 kHz stereo at half speed or an octave up: 230,400,000.
        {twenty_min, 48000, 2, slow, false},
        {twenty_min, 48000, 2, up, false},
        {twenty_min, 48000, 2, way_up, false},
        {twenty_min, 48000, 2, neutral, true},
        // Reverb 1 adds (1.4 + 0.35) · R frames of tail; 0.005 adds none.
        {limit / 2 - 84000, 48000, 1, full_reverb, true},
        {limit / 2 - 84000 + 1, 48000, 1, full_reverb, false},
        {limit / 2, 48000, 1, tiny_reverb, true},
        // 44.1 kHz grows to 48 kHz in the clip.
        {61656268, 44100, 2, neutral, true},
        {61656269, 44100, 2, neutral, false},
        // Eight channels: the input itself is the largest.
        {limit / 8, 48000, 8, neutral, true},
        {limit / 8 + 1, 48000, 8, neutral, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.frames << " frames, " << c.rate << " Hz, " << c.channels << " ch");
        auto r = check_render_budget(c.frames * c.channels, c.rate, c.channels, c.fx);
        EXPECT_EQ(r.has_value(), c.ok);
        if (!r) {
            EXPECT_EQ(r.error().message(),
                      "ses için bellek ayrılamadı (dosya çok büyük ya da bellek yetersiz)");
        }
    }
}

TEST(RenderBudget, RefusesBadFormats) {
    const Effects fx;
    for (auto [samples, rate, ch] : {std::tuple<std::size_t, std::uint32_t, std::uint16_t>{4, 0, 2},
                                     {4, 48000, 0},
                                     {9, 48000, 9},
                                     {4, 48000, 3}}) {
        auto r = check_render_budget(samples, rate, ch, fx);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "geçersiz ses biçimi");
    }
    EXPECT_TRUE(check_render_budget(make({}, 44100, 2), fx).has_value());
}

TEST(PrepareClip, MakesStereoAt48k) {
    // Empty in, empty out.
    auto empty = prepare_clip(make({}, 44100, 2));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    // Mono at 48 kHz: each frame holds the mono value twice, unconverted.
    auto mono = prepare_clip(make({0.1f, -0.2f, 0.3f}, 48000, 1));
    ASSERT_TRUE(mono.has_value());
    EXPECT_EQ(mono->samples(), (std::vector<float>{0.1f, 0.1f, -0.2f, -0.2f, 0.3f, 0.3f}));

    // 5.1 at 44.1 kHz: equal sides, 48 kHz length.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    DecodedAudio surround = make(std::vector<float>(4410 * 6), 44100, 6);
    for (auto& v : surround.samples) v = d(rng);
    auto clip = prepare_clip(surround);
    ASSERT_TRUE(clip.has_value());
    ASSERT_EQ(clip->frames(), 4800u);
    for (std::size_t f = 0; f < clip->frames(); ++f) {
        ASSERT_EQ(clip->data()[2 * f], clip->data()[2 * f + 1]);
    }

    // Mono at another rate gives what the stereo path gives.
    DecodedAudio m = make(std::vector<float>(3000), 22050, 1);
    for (auto& v : m.samples) v = d(rng);
    auto a = prepare_clip(m).value();
    auto b = resample_audio(convert_channels(m, 2), 48000).value();
    EXPECT_EQ(a.samples(), b.samples);

    // Stereo at 48 kHz is copied as it is.
    auto st = prepare_clip(make({0.5f, -0.5f}, 48000, 2));
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->samples(), (std::vector<float>{0.5f, -0.5f}));
}

// A signal given up: 48 kHz stereo becomes the clip's block itself; what
// needs converting comes out as from a signal kept.
TEST(PrepareClip, AGivenUpSignalIsTakenOverWithoutACopy) {
    DecodedAudio st = make({0.5f, -0.5f, 0.25f, -0.25f}, 48000, 2);
    const float* block = st.samples.data();
    auto clip = prepare_clip(std::move(st));
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->data(), block);
    EXPECT_EQ(clip->samples(), (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));

    DecodedAudio m = make(std::vector<float>(3000, 0.125f), 22050, 1);
    auto kept = prepare_clip(m).value();
    auto given = prepare_clip(std::move(m)).value();
    EXPECT_EQ(given.samples(), kept.samples());

    auto partial = prepare_clip(make({0.1f, 0.2f, 0.3f}, 48000, 2));
    ASSERT_FALSE(partial.has_value());
    EXPECT_EQ(partial.error().message(), "geçersiz ses biçimi");
}

TEST(PrepareClip, RefusesAPartialFrame) {
    auto r = prepare_clip(make({0.1f, 0.2f, 0.3f, 0.4f}, 44100, 3));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "geçersiz ses biçimi");
}

}  // namespace
}  // namespace tulmo::engine
