/*
 * Checks the resampler through its free functions: refused formats, the channel layout alone at
 * 48000 Hz, rate conversion over many blocks, and reset. The helpers build interleaved blocks of
 * 480 stereo frames, either at constant levels or as numbered pieces of one continuous sine.
 * Converted output is judged by fitting a sine to it, because filter delay rules out a
 * sample-by-sample comparison with the input.
 */
#include "audio/mic_resampler.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

std::vector<float> block_of(float left, float right) {
    std::vector<float> b(960);
    for (std::size_t i = 0; i < 480; ++i) {
        b[2 * i] = left;
        b[2 * i + 1] = right;
    }
    return b;
}

// Block `n` of a stereo sine at 48000 Hz, both channels alike.
std::vector<float> sine_block(std::size_t n, double hz, double amp) {
    std::vector<float> b(960);
    for (std::size_t i = 0; i < 480; ++i) {
        // Time counts from block 0, so block 1 starts at 480 / 48000 = 0.01 s and the sine has no
        // phase jump between blocks.
        const double t = double(n * 480 + i) / 48000.0;
        b[2 * i] = b[2 * i + 1] = float(amp * std::sin(2 * std::numbers::pi * hz * t));
    }
    return b;
}

TEST(MicResampler, RefusesAZeroFormat) {
    for (auto [rate, ch] : {std::pair{0u, 2u}, std::pair{44100u, 0u}}) {
        auto r = mic_resampler_new(rate, ch);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), fmt::format("geçersiz APO formatı {} Hz / {} kanal", rate, ch));
    }
}

TEST(MicResampler, At48000HzOnlyTheChannelLayoutChanges) {
    auto stereo = mic_resampler_new(48000, 2);
    ASSERT_TRUE(stereo);
    EXPECT_FALSE(stereo->converts());
    std::vector<float> ramp(960);
    // Every sample differs, so a swapped channel or a shifted frame would break the equality.
    for (std::size_t i = 0; i < 960; ++i) ramp[i] = float(i) / 960.0f;
    auto same = resample_block(*stereo, ramp);
    ASSERT_TRUE(same);
    EXPECT_EQ(std::vector<float>(same->begin(), same->end()), ramp);
    // 480 samples are only half a stereo block, and the stereo path demands exactly 960.
    EXPECT_FALSE(resample_block(*stereo, std::vector<float>(480)));

    struct Case {
        std::uint32_t channels;
        float left, right, mono;
    };
    // Opposite levels must cancel to 0, and 0.2 with 0.6 must give 0.4 in all six channels, 2880
    // samples in total.
    for (const Case& c :
         {Case{1, 0.5f, -0.5f, 0.0f}, Case{1, 1.0f, 0.5f, 0.75f}, Case{6, 0.2f, 0.6f, 0.4f}}) {
        auto r = mic_resampler_new(48000, c.channels);
        ASSERT_TRUE(r);
        auto out = resample_block(*r, block_of(c.left, c.right));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), 480u * c.channels);
        for (float v : *out) ASSERT_FLOAT_EQ(v, c.mono);
    }
}

// Amplitude of `hz` in `x` (rate `rate`) by correlation, and the residual
// after removing that sine.
std::pair<double, double> fit_sine(const std::vector<float>& x, double hz, double rate) {
    double s = 0, c = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double ph = 2 * std::numbers::pi * hz * double(i) / rate;
        s += x[i] * std::sin(ph);
        c += x[i] * std::cos(ph);
    }
    // Over whole cycles a sine of amplitude A correlates to A × N / 2, so 2 / N brings the sum
    // back to A. Taking the hypotenuse of both parts makes the result independent of phase, and so
    // of the converter's delay.
    s *= 2.0 / double(x.size());
    c *= 2.0 / double(x.size());
    double err = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double ph = 2 * std::numbers::pi * hz * double(i) / rate;
        const double d = x[i] - (s * std::sin(ph) + c * std::cos(ph));
        err += d * d;
    }
    return {std::hypot(s, c), std::sqrt(err / double(x.size()))};
}

TEST(MicResampler, ConvertsTheRateBlockByBlock) {
    struct Case {
        std::uint32_t rate, channels;
        std::vector<std::size_t> frames;  // per block, repeating
    };
    // For 16000 Hz, 480 × 16000 / 48000 gives 160 frames from every block. At 22050 Hz the pattern
    // repeats after four blocks: 1920 input frames are exactly three chunks.
    const Case cases[] = {
        {44100, 2, {441}},
        {16000, 1, {160}},
        {96000, 2, {960}},
        {22050, 2, {0, 294, 294, 294}},  // chunks of 640 input frames
    };
    for (const Case& c : cases) {
        auto r = mic_resampler_new(c.rate, c.channels);
        ASSERT_TRUE(r) << c.rate;
        EXPECT_TRUE(r->converts());
        std::vector<float> first;  // channel 0
        const std::size_t blocks = 60;
        for (std::size_t n = 0; n < blocks; ++n) {
            auto out = resample_block(*r, sine_block(n, 1000.0, 0.5));
            ASSERT_TRUE(out) << c.rate;
            ASSERT_EQ(out->size(), c.frames[n % c.frames.size()] * c.channels)
                << c.rate << " block " << n;
            for (std::size_t i = 0; i < out->size(); i += c.channels) {
                // Both input channels carry the same samples, so the output channels must match
                // exactly and channel 0 can stand for them all.
                for (std::size_t k = 1; k < c.channels; ++k) ASSERT_EQ((*out)[i + k], (*out)[i]);
                first.push_back((*out)[i]);
            }
        }
        // Past the converter's delay the output is the same sine.
        const std::vector<float> tail(first.begin() + std::ptrdiff_t(first.size() / 4),
                                      first.end());
        auto [amp, residual] = fit_sine(tail, 1000.0, c.rate);
        EXPECT_NEAR(amp, 0.5, 0.005) << c.rate;
        // A lost, repeated or misordered chunk would break the phase and show up here, even where
        // the amplitude still looked right.
        EXPECT_LT(residual, 0.005) << c.rate;
    }
}

TEST(MicResampler, ResetStartsAfresh) {
    auto used = mic_resampler_new(22050, 2);
    auto fresh = mic_resampler_new(22050, 2);
    ASSERT_TRUE(used && fresh);
    // Five blocks leave 480 frames collected (480, 320, 160, 0, 480). If reset kept them, the next
    // block would complete a chunk and yield 294 frames where the fresh resampler yields none.
    for (std::size_t n = 0; n < 5; ++n) ASSERT_TRUE(resample_block(*used, sine_block(n, 440, 0.8)));
    used->reset();
    // Six blocks run past the four-block cycle, so both the empty answer and several converted
    // chunks are compared bit for bit.
    for (std::size_t n = 0; n < 6; ++n) {
        auto a = resample_block(*used, sine_block(n, 300, 0.3));
        ASSERT_TRUE(a);
        const std::vector<float> first(a->begin(), a->end());
        auto b = resample_block(*fresh, sine_block(n, 300, 0.3));
        ASSERT_TRUE(b);
        EXPECT_EQ(first, std::vector<float>(b->begin(), b->end())) << n;
    }
}

}  // namespace
}  // namespace tulmo::core
