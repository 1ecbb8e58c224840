/*
 * Checks the path from file to clip by writing WAV files into a private folder and loading them
 * through the real decoder. Results are compared with the same steps called directly, with frame
 * counts worked out from rate and speed, or with an exact error text.
 */
#include "engine/sound_clip.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/convert.h"
#include "engine/decode.h"
#include "engine/wav.h"

#include "testing/decode_fixtures.h"

namespace tulmo::engine {
namespace {

using testing::TestDir;

// The phase follows the interleaved index, not the frame, so two channels hold neighbouring points
// of one sine.
DecodedAudio tone(std::size_t frames, std::uint32_t rate, std::uint16_t channels) {
    DecodedAudio a{std::vector<float>(frames * channels), rate, channels};
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        a.samples[i] = 0.3f * float(std::sin(0.01 * double(i)));
    return a;
}

TEST(SoundClip, NeutralEffectsGiveThePreparedClip) {
    TestDir dir;
    const auto path = dir / "tone.wav";
    ASSERT_TRUE(write_wav_file(tone(22050, 44100, 1), path));
    auto clip = decode_with_effects(path.string(), Effects{});
    ASSERT_TRUE(clip) << clip.error().text();
    auto decoded = decode_audio_file(path);
    ASSERT_TRUE(decoded);
    auto prepared = prepare_clip(*decoded);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(clip->samples(), prepared->samples());
    // 22050 frames at 44100 Hz last half a second, which is 24000 frames at 48000 Hz.
    EXPECT_EQ(clip->frames(), 24000u);
}

TEST(SoundClip, EffectsAreRenderedBeforeTheClipIsMade) {
    TestDir dir;
    const auto path = dir / "tone.wav";
    ASSERT_TRUE(write_wav_file(tone(48000, 48000, 2), path));
    Effects e;
    e.speed = 2;
    e.swirl = 1;
    auto clip = decode_with_effects(path.string(), e);
    ASSERT_TRUE(clip) << clip.error().text();
    // One second at double speed leaves half a second, 24000 frames, give or take one.
    EXPECT_NEAR(double(clip->frames()), 24000.0, 1.0);
}

TEST(SoundClip, OversizedRenderFailsAtTheBudget) {
    // 12 minutes at 4000 Hz mono: small to decode, but at half speed its clip
    // would pass the engine's sample limit.
    TestDir dir;
    const auto path = dir / "long.wav";
    // 720 seconds become 1440 at half speed; at 48000 Hz that is 69,120,000 frames, from only
    // 2,880,000 in the file.
    ASSERT_TRUE(write_wav_file(DecodedAudio{std::vector<float>(2'880'000, 0.1f), 4000, 1}, path));
    Effects slow;
    slow.speed = 0.5f;
    auto clip = decode_with_effects(path.string(), slow);
    ASSERT_FALSE(clip);
    EXPECT_EQ(clip.error().text(),
              "ses için bellek ayrılamadı (dosya çok büyük ya da bellek yetersiz)");
}

TEST(SoundClip, PreloadKeepsTheBookkeepingOrGivesOnlyTheError) {
    TestDir dir;
    const auto path = dir / "tone.wav";
    ASSERT_TRUE(write_wav_file(tone(4800, 48000, 2), path));
    // The three numbers differ, so a mix-up in the positional initialisers would show.
    SoundClipRequest req{path.string(), Effects{}, 3, 42, 777};
    req.effects.gain = -6;
    auto loaded = load_sound_clip(req);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->path, req.path);
    EXPECT_EQ(loaded->effects, req.effects);
    EXPECT_EQ(loaded->flag, 3);
    EXPECT_EQ(loaded->sound_id, 42u);
    EXPECT_EQ(loaded->stamp, 777u);
    EXPECT_EQ(loaded->clip.frames(), 4800u);

    req.path = (dir / "missing.wav").string();
    auto missing = load_sound_clip(req);
    ASSERT_FALSE(missing);
    // Taking the expected text from the decoder itself keeps its wording out of this test.
    auto direct = decode_audio_file(req.path);
    ASSERT_FALSE(direct);
    EXPECT_EQ(missing.error().text(), direct.error().text());
}

}  // namespace
}  // namespace tulmo::engine
