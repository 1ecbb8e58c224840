/*
 * Checks the sample stores against simple reference versions and hand-worked cases. The ring is
 * driven with random block writes next to NaiveRing, and the resampler is fed one signal in
 * several chunk sizes and compared with naive_resample. The recording tests pin the rate rule and
 * the sample limit, and the last one covers NaN in peak_of.
 */
#include "audio/record_buffers.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

// The ring's definition, one sample at a time.
struct NaiveRing {
    std::vector<float> samples;
    std::size_t write_pos = 0, filled = 0;
    void write(float s) {
        if (samples.empty()) return;
        samples[write_pos] = s;
        write_pos = (write_pos + 1) % samples.size();
        filled = std::min(samples.size(), filled + 1);
    }
    std::vector<float> snapshot() const {
        std::vector<float> out;
        const std::size_t len = samples.size();
        // Starts at the oldest sample, `filled` places behind write_pos, and takes the modulo for
        // each index.
        for (std::size_t i = 0; i < filled; ++i)
            out.push_back(samples[(len + write_pos - filled + i) % len]);
        return out;
    }
};

TEST(ReplayRing, BlockWritesMatchSampleBySampleWrites) {
    // The fixed seed repeats the same sequence of writes on each run, so a failure can be
    // reproduced from the length and step it prints.
    std::mt19937 rng(7);
    for (std::size_t len : {0u, 1u, 7u, 100u}) {
        ReplayRing ring = ReplayRing::zeroed(len);
        NaiveRing naive{std::vector<float>(len, 0.0f)};
        float next = 1.0f;
        for (int step = 0; step < 200; ++step) {
            // Up to 2 * len + 4 samples, which covers empty blocks, wraps and blocks longer than
            // the ring. With length 0 it still tries writes of up to 4 samples.
            const std::size_t n = rng() % (2 * len + 5);
            if (rng() % 4 == 0) {
                ring.write_zeros(n);
                for (std::size_t i = 0; i < n; ++i) naive.write(0.0f);
            } else {
                std::vector<float> block(n);
                // Rising values make each nonzero sample distinct, so a misplaced or reordered one
                // shows up in the comparison.
                for (float& s : block) s = next++;
                ring.write(block);
                for (float s : block) naive.write(s);
            }
            ASSERT_EQ(ring.write_pos, naive.write_pos) << len << " " << step;
            ASSERT_EQ(ring.filled, naive.filled);
            const auto snap = naive.snapshot();
            ASSERT_EQ(ring.snapshot(), snap);
            // May exceed what the ring holds, so the cut to `filled` is tested too.
            const std::size_t k = rng() % (len + 3);
            std::vector<float> tail(len + 3, -1.0f);  // sized beforehand, as a grab does
            ring.snapshot_last(tail, k);
            ASSERT_EQ(tail, std::vector<float>(
                                snap.end() - std::ptrdiff_t(std::min(k, snap.size())), snap.end()));
        }
    }
}

TEST(ReplayRing, SnapshotIsOldestFirstAcrossTheWrap) {
    ReplayRing ring = ReplayRing::zeroed(4);
    EXPECT_TRUE(ring.snapshot().empty());
    ring.write(std::vector<float>{1, 2, 3});
    EXPECT_EQ(ring.snapshot(), (std::vector<float>{1, 2, 3}));
    // Starts at write_pos 3: 4 goes to slot 3, 5 and 6 wrap to slots 0 and 1, and 3 in slot 2 is
    // now the oldest.
    ring.write(std::vector<float>{4, 5, 6});
    EXPECT_EQ(ring.snapshot(), (std::vector<float>{3, 4, 5, 6}));
    EXPECT_EQ(ring.write_pos, 2u);
}

// Linear interpolation of the whole signal at once, the oracle for
// chunked streaming.
std::vector<float> naive_resample(const std::vector<float>& in, double from, double to) {
    std::vector<float> out;
    const std::size_t frames = in.size() / 2;
    for (std::size_t k = 0;; ++k) {
        // Computed afresh from k, so no rounding error builds up as it does in the streaming
        // position.
        const double pos = double(k) * from / to;
        const std::size_t f = std::size_t(pos);
        // Stops where the right neighbour is missing, the same end rule as resample_linear.
        if (f + 1 >= frames) break;
        const double t = pos - double(f);
        for (int c = 0; c < 2; ++c)
            out.push_back(float(in[f * 2 + c] + (in[(f + 1) * 2 + c] - in[f * 2 + c]) * t));
    }
    return out;
}

TEST(LinearResampler, ChunkedStreamingMatchesOneShotInterpolation) {
    std::vector<float> in;
    for (int i = 0; i < 4410; ++i) {
        in.push_back(std::sin(i * 0.05f));
        in.push_back(std::cos(i * 0.031f));
    }
    for (auto [from, to] : {std::pair{44100u, 48000u}, {48000u, 44100u}, {96000u, 48000u}}) {
        const auto want = naive_resample(in, from, to);
        // Counted in samples: 1, 3 and 441 frames, then the whole signal of 4410 frames in one
        // call. The one-frame case produces nothing on its first call and relies on the carried
        // frame afterwards.
        for (std::size_t chunk : {2u, 6u, 882u, 8820u}) {
            LinearResampler st;
            std::vector<float> got;
            for (std::size_t i = 0; i < in.size(); i += chunk) {
                const std::size_t n = std::min(chunk, in.size() - i);
                resample_linear(st, std::span(in).subspan(i, n), from, to, got);
            }
            // Streaming accumulates its position; a few ulps of drift are
            // allowed, not a single frame more or less.
            ASSERT_EQ(got.size(), want.size()) << from << "->" << to << " chunk " << chunk;
            for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4) << i;
        }
    }
}

TEST(LinearResampler, IgnoresZeroRatesAndTinyChunks) {
    LinearResampler st;
    std::vector<float> out;
    // Each of these calls must return before touching the state; a single sample is less than one
    // stereo frame.
    resample_linear(st, std::vector<float>{1, 1, 2, 2}, 0, 48000, out);
    resample_linear(st, std::vector<float>{1, 1, 2, 2}, 48000, 0, out);
    resample_linear(st, std::vector<float>{1}, 44100, 48000, out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(st.primed);
}

TEST(Recording, FirstChunkFixesTheRateAndOtherRatesAreConverted) {
    Recording r;
    // 960 samples are 480 stereo frames, 10 ms at 48000 Hz.
    append_samples(r, std::vector<float>(960, 0.5f), 48000);
    EXPECT_EQ(r.rate, 48000u);
    // 10 ms at 44100 Hz becomes about 10 ms at 48000 Hz.
    append_samples(r, std::vector<float>(882, 0.25f), 44100);
    EXPECT_EQ(r.rate, 48000u);
    // The 441 converted frames yield 479, as the last one waits for a neighbour: 960 + 958 = 1918
    // samples.
    EXPECT_NEAR(double(r.samples.size()), 1920.0, 4.0);
    EXPECT_EQ(r.samples.back(), 0.25f);
}

TEST(Recording, StopsAtTwentyMinutes) {
    Recording r;
    const std::uint32_t rate = 100;  // a small rate keeps the limit small
    append_samples(r, std::vector<float>(200, 0.1f), rate);
    EXPECT_EQ(r.limit(), 240000u);
    EXPECT_FALSE(r.full());
    // 200 + 239900 is 100 over the limit of 100 * 1200 * 2 = 240000, so the chunk's last 100
    // samples are dropped.
    append_samples(r, std::vector<float>(239900, 0.1f), rate);
    EXPECT_EQ(r.samples.size(), 240000u);
    EXPECT_TRUE(r.full());
    append_samples(r, std::vector<float>(10, 0.1f), rate);
    // A full recording turns away a chunk at another rate as well, before any conversion.
    append_samples(r, std::vector<float>(10, 0.1f), 200);
    EXPECT_EQ(r.samples.size(), 240000u);
}

TEST(PeakOf, SkipsNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(peak_of(std::vector<float>{0.1f, nan, -0.7f, 0.3f}), 0.7f);
    // With nothing but NaN the peak keeps its starting value.
    EXPECT_EQ(peak_of(std::vector<float>{nan}), 0.0f);
}

}  // namespace
}  // namespace tulmo::core
