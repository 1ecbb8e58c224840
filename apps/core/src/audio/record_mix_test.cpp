/*
 * Checks the mixing steps on their own, without threads or audio devices. Samples are put straight
 * into a RecorderShared or a SourceFifo, one step is run, and the buffers and the limiter gain are
 * compared with values worked out by hand. Several tests run a second step on the same objects,
 * since gain, fifo contents and rings carry over.
 */
#include "audio/record_mix.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

TEST(MixLimiter, ConstantsAreTheirFormulas) {
    EXPECT_EQ(kMixCeiling, float(std::pow(10.0f, -1.0f / 20.0f)));
    // 3840 is 80 ms at 48000 Hz in frames. Both comparisons are exact, so the literals must be the
    // nearest floats.
    EXPECT_EQ(kMixRelease, 1.0f - std::exp(-1.0f / 3840.0f));
}

TEST(MixLimiter, NeverExceedsTheCeilingAndRecoversSlowly) {
    MixLimiter lim;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> loud(-1.8f, 1.8f);
    std::vector<float> block(kMixBlockSamples);
    for (int b = 0; b < 50; ++b) {
        for (float& s : block) s = loud(rng);
        lim.process(block);
        // The small factor allows for rounding in peak * (ceiling / peak).
        for (float s : block) ASSERT_LE(std::fabs(s), kMixCeiling * (1 + 1e-6f));
    }
    // Peaks near 1.8 push the gain towards 0.891 / 1.8 = 0.495, and 50 blocks of noise leave
    // little time to recover.
    EXPECT_LT(lim.gain, 0.6f);
    // Quiet input: the gain climbs back by the release coefficient per frame.
    const float g0 = lim.gain;
    std::vector<float> quiet(kMixBlockSamples, 0.1f);
    lim.process(quiet);
    float want = g0;
    for (int f = 0; f < 480; ++f) want += (1.0f - want) * kMixRelease;
    EXPECT_FLOAT_EQ(lim.gain, want);
    EXPECT_FLOAT_EQ(quiet.back(), 0.1f * want);
}

TEST(MixLimiter, NaNFramesDoNotMoveTheGain) {
    MixLimiter lim;
    lim.gain = 0.5f;
    std::vector<float> block{std::nanf(""), std::nanf("")};
    lim.process(block);
    // A NaN frame yields a target of 1.0, so the gain makes one ordinary release step from 0.5 and
    // does not become NaN itself.
    EXPECT_FLOAT_EQ(lim.gain, 0.5f + 0.5f * kMixRelease);
}

TEST(DrainMixSource, EmptiesTheSideConvertsAndKeepsAQuarterSecond) {
    RecorderShared side;
    side.recording.emplace();
    SourceFifo fifo;
    std::vector<float> scratch;
    drain_mix_source(side, fifo, scratch);  // nothing captured yet
    EXPECT_TRUE(fifo.samples.empty());

    append_samples(*side.recording, std::vector<float>(882, 0.5f), 44100);
    drain_mix_source(side, fifo, scratch);
    EXPECT_TRUE(side.recording->samples.empty());
    // Draining takes the samples and leaves the rate in place.
    EXPECT_EQ(side.recording->rate, 44100u);
    EXPECT_EQ(fifo.last_rate, 44100u);
    // 882 * 48000 / 44100 = 960; the tolerance covers the resampler's edges.
    EXPECT_NEAR(double(fifo.samples.size()), 960.0, 4.0);

    // An odd count over the limit drops one sample more than the excess.
    RecorderShared fast;
    fast.recording.emplace();
    SourceFifo f48;
    append_samples(*fast.recording, std::vector<float>(24001, 0.1f), 48000);
    drain_mix_source(fast, f48, scratch);
    EXPECT_EQ(f48.samples.size(), 23999u);
    append_samples(*fast.recording, std::vector<float>(101, 0.2f), 48000);
    drain_mix_source(fast, f48, scratch);
    // 23999 + 101 = 24100, an even excess of 100, so exactly the limit remains.
    EXPECT_EQ(f48.samples.size(), 24000u);
    EXPECT_EQ(f48.samples.back(), 0.2f);
}

TEST(SourceFifo, ShortFifoIsPaddedWithZeros) {
    SourceFifo fifo;
    fifo.samples = {1, 2, 3};
    std::vector<float> out(6, 9.0f);
    fifo.take_block(out);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 0, 0, 0}));
    EXPECT_TRUE(fifo.samples.empty());
}

TEST(WriteMixBlock, MixGoesToRingAndRecordingSidesToTracks) {
    RecorderShared sh;
    sh.replay_ring = ReplayRing::zeroed(4 * kMixBlockSamples);
    sh.recording.emplace();
    sh.track_pair.emplace();
    MixLimiter lim;
    std::vector<float> scratch;
    // The sum of 1.3 is above the ceiling, so the limiter has to act, while the side blocks must
    // arrive unchanged.
    const std::vector<float> speaker(kMixBlockSamples, 0.7f), mic(kMixBlockSamples, 0.6f);
    write_mix_block(sh, speaker, mic, lim, scratch);
    // The side rings take the ring's length at the first block.
    EXPECT_EQ(sh.output_ring.length(), sh.replay_ring.length());
    EXPECT_EQ(sh.mic_ring.snapshot(), mic);
    EXPECT_EQ(sh.output_ring.snapshot(), speaker);
    ASSERT_EQ(sh.recording->samples.size(), kMixBlockSamples);
    for (float s : sh.recording->samples) ASSERT_LE(s, kMixCeiling);
    EXPECT_EQ(sh.replay_ring.snapshot(), sh.recording->samples);
    EXPECT_EQ(sh.level.load(), peak_of(sh.recording->samples));
    EXPECT_EQ(sh.track_pair->first, speaker);
    EXPECT_EQ(sh.track_pair->second, mic);

    // A full recording stops the tracks too.
    sh.recording->rate = 1;
    // 2400 samples at rate 1 are 1200 stereo seconds, which makes the recording full without a
    // huge buffer.
    sh.recording->samples.assign(2400, 0.0f);
    write_mix_block(sh, speaker, mic, lim, scratch);
    EXPECT_EQ(sh.track_pair->first.size(), kMixBlockSamples);
    // The side rings go on filling although the tracks have stopped at one block.
    EXPECT_EQ(sh.output_ring.filled, 2 * kMixBlockSamples);
}

}  // namespace
}  // namespace tulmo::core
