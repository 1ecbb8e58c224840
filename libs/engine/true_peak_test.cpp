/*
 * Holds the meter to libebur128 by running both over the same generated signals, cut into the same
 * pieces, and comparing the peaks for exact equality. The cases vary the rate, to reach each
 * oversampling factor, and the piece lengths, to reach the edges of the meter's blocks and
 * history. A second test does the same for silence passed as a null pointer.
 */
#include "engine/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

// Lets unique_ptr own the library's state. ebur128_destroy wants the address of the pointer, and
// here gets that of the local copy.
struct MeterFree {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};

// The library's own true-peak mode, fed the same pieces: the oracle.
std::vector<double> library_peaks(unsigned channels, std::uint32_t rate,
                                  const std::vector<float>& samples,
                                  const std::vector<std::size_t>& pieces) {
    std::unique_ptr<ebur128_state, MeterFree> st(
        ebur128_init(channels, rate, EBUR128_MODE_TRUE_PEAK));
    // Counts frames, so it is multiplied by the channel count to index the interleaved samples.
    std::size_t at = 0;
    for (std::size_t n : pieces) {
        EXPECT_EQ(ebur128_add_frames_float(st.get(), samples.data() + at * channels, n),
                  EBUR128_SUCCESS);
        at += n;
    }
    std::vector<double> out(channels);
    for (unsigned c = 0; c < channels; ++c)
        EXPECT_EQ(ebur128_true_peak(st.get(), c, &out[c]), EBUR128_SUCCESS);
    return out;
}

enum class Signal { noise, near_nyquist, clicks, quarter_rate };

std::vector<float> make(Signal s, unsigned channels, std::uint32_t rate, std::size_t frames) {
    std::vector<float> out(frames * channels);
    // Seeded from the case itself, so a failing case gets the same noise on the next run.
    std::mt19937 rng(rate + channels);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < channels; ++c) {
            const double t = static_cast<double>(f) / rate;
            float v = 0.0f;
            switch (s) {
                case Signal::noise:
                    // Each further channel is a tenth of full level quieter, down to half on the
                    // sixth, so channels that were swapped would show.
                    v = std::clamp(gauss(rng), -1.0f, 1.0f) * (1.0f - 0.1f * c);
                    break;
                case Signal::near_nyquist:
                    // rate * t is just f, so the tone lies at 0.45 of whatever rate the case uses.
                    v = static_cast<float>(
                        0.99 * std::sin(2 * std::numbers::pi * 0.45 * rate * t + 0.3 * c));
                    break;
                case Signal::clicks:
                    // A click of one sample every 997 frames, on frame c of each run, so channels
                    // do not click together. As 997 is odd, the sign alternates from one click to
                    // the next: frame 0 gives -1, frame 997 gives 1.
                    v = (f % 997 == c) ? (f % 2 ? 1.0f : -1.0f) : 0.0f;
                    break;
                case Signal::quarter_rate:
                    // Every sample at ±0.707 of a full-scale wave.
                    v = static_cast<float>(
                        std::sin(std::numbers::pi / 2 * f + std::numbers::pi / 4));
                    break;
            }
            out[f * channels + c] = v;
        }
    }
    return out;
}

TEST(TruePeakMeter, EqualsTheLibrarysTruePeakToTheLastBit) {
    // Pieces are the frames of each add call. At four times oversampling the meter keeps (49 + 3)
    // / 4 - 1 = 12 samples of history, so after pieces of 5, 7 or 3 frames part of the older
    // history must be carried on. Those pieces also stay below the 8 outputs computed side by
    // side, and 8191 splits into blocks of 4096 and 4095.
    struct Case {
        Signal signal;
        unsigned channels;
        std::uint32_t rate;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {Signal::noise, 2, 48000, {48000}},
        {Signal::noise, 1, 44100, {5, 7, 4096, 3, 10000}},
        {Signal::noise, 6, 32000, {8191, 1}},
        {Signal::near_nyquist, 2, 44100, {44100}},
        {Signal::near_nyquist, 1, 88200, {3000, 17}},  // two phases
        {Signal::near_nyquist, 2, 96000, {96000}},
        {Signal::noise, 2, 176400, {20000}},
        {Signal::noise, 2, 192000, {20000}},  // no oversampling: the sample peak
        {Signal::noise, 1, 384000, {4097}},
        {Signal::clicks, 3, 48000, {12000, 12000}},
        {Signal::quarter_rate, 1, 44100, {44100}},
        {Signal::noise, 2, 48000, {3}},  // shorter than the filter
        {Signal::noise, 1, 8000, {1}},
    };
    for (const auto& c : cases) {
        std::size_t frames = 0;
        for (std::size_t n : c.pieces) frames += n;
        const auto samples = make(c.signal, c.channels, c.rate, frames);
        const auto want = library_peaks(c.channels, c.rate, samples, c.pieces);
        TruePeakMeter meter(c.channels, c.rate);
        std::size_t at = 0;
        for (std::size_t n : c.pieces) {
            meter.add(samples.data() + at * c.channels, n);
            at += n;
        }
        // The comparison has no tolerance: one would hide a change in the order of the sums.
        for (unsigned ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ(meter.peak(ch), want[ch])
                << "signal " << int(c.signal) << ", " << c.rate << " Hz, channel " << ch;
    }
}

TEST(TruePeakMeter, SilenceAddedCarriesTheFilterOnAsZerosDo) {
    // The silence after a sound still sees the sound's last samples.
    const auto sound = make(Signal::near_nyquist, 2, 48000, 1000);
    std::vector<float> with_zeros = sound;
    // 500 frames of two channels, more than the 12 samples the filter looks back, so the sound's
    // tail passes through it completely.
    with_zeros.resize(sound.size() + 2 * 500, 0.0f);
    const auto want = library_peaks(2, 48000, with_zeros, {1000, 500});
    TruePeakMeter meter(2, 48000);
    meter.add(sound.data(), 1000);
    meter.add(nullptr, 500);
    EXPECT_EQ(meter.peak(0), want[0]);
    EXPECT_EQ(meter.peak(1), want[1]);

    // Silence alone must give exactly 0.
    TruePeakMeter quiet(1, 48000);
    quiet.add(nullptr, 100);
    EXPECT_EQ(quiet.peak(0), 0.0);
}

}  // namespace
}  // namespace tulmo::engine
