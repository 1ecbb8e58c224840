/*
 * Checks the spectrogram against three kinds of truth: an external reference script, values that
 * can be worked out by hand, and a direct Fourier sum written out in the test. The spectra from
 * the script and the direct sum go through one comparison helper, which measures errors against
 * the peak of the frame. The mono mixdown is tested separately on a tiny uneven buffer and on a
 * resampled tone. The script path needs Python and a writable /tmp.
 */
#include "speech/classify_stft.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;

// The numpy reference's output for `x` (float64 FFT); empty when it failed.
std::vector<float> reference(const std::vector<float>& x) {
    char tmpl[] = "/tmp/tulmo-stft-XXXXXX";
    // mkdtemp writes the final name into tmpl, which is why it is a mutable array and not a string
    // literal.
    if (!::mkdtemp(tmpl)) return {};
    fs::path dir = tmpl;
    // The temporary stream is destroyed at the end of this statement, so the input is flushed and
    // closed before the script starts.
    std::ofstream(dir / "in.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(x.data()), std::streamsize(x.size() * 4));
    std::string cmd = "/usr/bin/python3 '" TULMO_SOURCE_DIR "/tests/tools/stft-reference' '" +
                      (dir / "in.f32").string() + "' '" + (dir / "out.f32").string() + "'";
    std::vector<float> out;
    // A nonzero exit status leaves `out` empty, which the caller reports as a failure.
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(dir / "out.f32", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        out.resize(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
    }
    fs::remove_all(dir);
    return out;
}

// Every value against `want`, relative to the frame's largest value.
void expect_close(const std::vector<float>& got, const std::vector<float>& want,
                  std::size_t frames) {
    // A failed ASSERT leaves only this helper, not the test that called it. The size check must
    // come first because the loops index both vectors.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t f = 0; f < frames; ++f) {
        double peak = 0.0;
        for (std::size_t b = 0; b < kStftBins; ++b)
            peak = std::max(peak, double(want[b * frames + f]));
        for (std::size_t b = 0; b < kStftBins; ++b) {
            const double d = std::fabs(double(got[b * frames + f]) - double(want[b * frames + f]));
            // The tolerance follows the frame's peak because rounding error in a weak bin scales
            // with the strong bins beside it. The floor keeps the bound above zero for a silent
            // frame.
            ASSERT_LE(d, 1e-4 * std::max(peak, 1e-30)) << "frame " << f << " bin " << b;
        }
    }
}

TEST(StftPowerFrames, SeededNoiseMatchesTheReference) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(320'000);
    for (auto& v : x) v = u(rng);
    auto got = stft_power_frames(x);
    ASSERT_TRUE(got);
    // 320,000 samples give 319,999 / 320 + 1 = 1000 frames, times 513 bins.
    ASSERT_EQ(got->size(), 513'000u);
    auto want = reference(x);
    ASSERT_FALSE(want.empty());
    expect_close(*got, want, 1000);
}

TEST(StftPowerFrames, ConstantAndSine) {
    std::vector<float> ones(320'000, 1.0f);
    auto c = stft_power_frames(ones);
    ASSERT_TRUE(c);
    // Pre-emphasis turns the constant 1 into 0.03 and the window sums to 399.5, so bin 0 holds
    // (0.03 · 399.5)² = 143.640. The first and last frames match the middle ones because mirrored
    // edges of a constant are the same constant.
    for (std::size_t f : {0u, 1u, 500u, 999u}) EXPECT_NEAR((*c)[f], 143.640, 143.640 * 1e-4) << f;

    std::vector<float> sine(320'000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / 32000.0));
    auto s = stft_power_frames(sine);
    ASSERT_TRUE(s);
    for (std::size_t f : {0u, 500u, 999u}) {
        std::size_t best = 0;
        // The 1000 Hz tone belongs in bin 1000 · 1024 / 32000 = 32. The factor 1000 in the index
        // is the frame count, not the frequency.
        for (std::size_t b = 1; b < kStftBins; ++b)
            if ((*s)[b * 1000 + f] > (*s)[best * 1000 + f]) best = b;
        EXPECT_EQ(best, 32u) << "frame " << f;
    }
}

TEST(StftPowerFrames, FrameCountsAndShortInputs) {
    const std::pair<std::size_t, std::size_t> counts[] = {
        {0, 1}, {1, 1}, {2, 1}, {320, 1}, {321, 2}, {641, 3}, {320'000, 1000}};
    for (auto [n, frames] : counts) {
        std::vector<float> x(n, 0.25f);
        auto got = stft_power_frames(x);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->size(), 513 * frames) << n;
    }
    std::vector<float> one(1, 0.5f);
    auto z = stft_power_frames(one);
    ASSERT_TRUE(z);
    for (float v : *z) EXPECT_EQ(v, 0.0f);

    // One reflection decided by the original index, then the clamp.
    std::vector<float> x = {0, 1, 0, 0, 2};
    // Pre-emphasis gives 1, −0.97, 0, 2. Indices of −3 and lower end at the last value, 2, and
    // indices of 6 and higher end at the first, 1, so the expected powers hold only for reflecting
    // once and then clamping.
    auto got = stft_power_frames(x);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 513u);
    EXPECT_NEAR((*got)[0], 347'323.16, 347'323.16 * 1e-5);
    EXPECT_NEAR((*got)[1], 163'878.95, 163'878.95 * 1e-5);
    EXPECT_NEAR((*got)[2], 18'751.74, 18'751.74 * 1e-5);
}

TEST(StftPowerFrames, ShortInputsMatchAPlainDft) {
    // The lengths reach different edge paths: 5 and 100 are so short that the reflected index
    // still needs the clamp, 700 needs reflection alone, and 2000 also has frames lying wholly
    // inside the signal.
    for (std::size_t n : {5u, 100u, 700u, 2000u}) {
        std::mt19937 rng{unsigned(n)};
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<float> x(n);
        for (auto& v : x) v = u(rng);
        auto got = stft_power_frames(x);
        ASSERT_TRUE(got);
        // The steps written out plainly.
        const std::int64_t len = std::int64_t(n) - 1;
        std::vector<double> y(static_cast<std::size_t>(len));
        // The subtraction is done in float and widened afterwards, so the expected values carry
        // the same rounding as the tested pre-emphasis.
        for (std::int64_t i = 0; i < len; ++i) y[std::size_t(i)] = double(x[i + 1] - 0.97f * x[i]);
        const std::size_t frames = stft_frame_count(n);
        std::vector<float> want(513 * frames);
        for (std::size_t f = 0; f < frames; ++f) {
            std::vector<double> frame(1024, 0.0);
            // Slots outside 112 to 911 keep their zeros, which stands for the padding around the
            // 800-point window.
            for (std::int64_t k = 112; k < 912; ++k) {
                std::int64_t j = std::int64_t(320 * f) - 512 + k;
                if (j < 0)
                    j = -j;
                else if (j > len - 1)
                    j = 2 * len - 2 - j;
                j = std::clamp<std::int64_t>(j, 0, len - 1);
                frame[k] = y[std::size_t(j)] *
                           (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(k - 112) / 799.0));
            }
            for (std::size_t b = 0; b < 513; ++b) {
                // Sums the 1024 terms directly for this bin; std::norm returns the squared
                // magnitude, which is the power.
                std::complex<double> acc = 0.0;
                for (std::size_t k = 0; k < 1024; ++k)
                    acc += frame[k] *
                           std::polar(1.0, -2.0 * std::numbers::pi * double(b * k) / 1024.0);
                want[b * frames + f] = float(std::norm(acc));
            }
        }
        expect_close(*got, want, frames);
    }
}

TEST(MonoAtRate, AveragesChannelsAndAnIncompleteFrameOverAll) {
    // 3 channels, 2 whole frames and one of 2 samples.
    std::vector<float> s = {0.3f, 0.6f, 0.9f, -0.3f, 0.0f, 0.3f, 0.6f, 0.3f};
    engine::AudioView v{s, 16000, 3};
    auto mono = mono_at_rate(v, 16000);
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->size(), 3u);
    EXPECT_FLOAT_EQ((*mono)[0], 0.6f);
    EXPECT_FLOAT_EQ((*mono)[1], 0.0f);
    // The last frame holds only 0.6 and 0.3, and (0.6 + 0.3) / 3 = 0.3; dividing by the two
    // samples present would give 0.45.
    EXPECT_FLOAT_EQ((*mono)[2], 0.3f);

    std::vector<float> tone(48000 * 2);
    for (std::size_t i = 0; i < 48000; ++i)
        tone[2 * i] = tone[2 * i + 1] =
            float(std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 48000.0));
    // One second of stereo at 48000 Hz must come out as 32000 mono samples. Only the length is
    // checked here, not the waveform.
    auto down = mono_at_rate(engine::AudioView{tone, 48000, 2}, 32000);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->size(), 32000u);
}

}  // namespace
}  // namespace tulmo::core
