/*
 * Checks the float to 16-bit conversion and the WAV writer built on it. The conversion is held
 * against fixed cases and against std::lround near each rounding boundary. The writer is held
 * against a byte-for-byte expected file, the size of a longer one and the error texts.
 */
#include "engine/wav.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/testing/decode_fixtures.h"

namespace tulmo::engine {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

// 0.5 becomes 16383.5 and rounds away from zero to 16384; 0.00001 becomes about 0.33 and rounds to
// 0.
TEST(Wav, SixteenBitRule) {
    struct Case {
        float in;
        std::int16_t out;
    } cases[] = {{1.0f, 32767},   {-1.0f, -32767}, {0.00001f, 0},      {2.0f, 32767},
                 {-3.0f, -32767}, {0.5f, 16384},   {-0.5f, -16384},    {std::nanf(""), 0},
                 {1.7f, 32767},   {0.0f, 0},       {-INFINITY, -32767}};
    for (const auto& c : cases) EXPECT_EQ(sample_to_i16(c.in), c.out) << c.in;
}

// Against the library's rounding of the same product, on the floats closest
// to every half step (where rounding decides) and on a sweep of the rest.
TEST(Wav, SixteenBitRuleMatchesLround) {
    auto reference = [](float s) {
        return static_cast<std::int16_t>(std::lround(static_cast<double>(s) * 32767.0));
    };
    int wrong = 0;
    for (int k = -32767; k < 32767 && wrong < 5; ++k) {
        // The float nearest a half step may lie on either side of it, so its two neighbours are
        // tried as well. The loops stop after five failures to keep the output short.
        float half = static_cast<float>((k + 0.5) / 32767.0);
        for (float s : {std::nextafter(half, -2.0f), half, std::nextafter(half, 2.0f)}) {
            if (sample_to_i16(s) != reference(s)) {
                ADD_FAILURE() << s;
                ++wrong;
            }
        }
    }
    for (float s = -1.0f; s <= 1.0f && wrong < 5; s += 0.0000123f) {
        if (sample_to_i16(s) != reference(s)) {
            ADD_FAILURE() << s;
            ++wrong;
        }
    }
}

TEST(Wav, HeaderAndSamples) {
    TestDir dir;
    DecodedAudio a;
    a.sample_rate = 22050;
    a.channels = 2;
    a.samples = {1.0f, -1.0f, 0.5f, std::nanf("")};
    ASSERT_TRUE(write_wav_file(a, dir / "a.wav"));
    auto b = testing::read_bytes(dir / "a.wav");
    // The RIFF size is 36 + 8 = 44 for four samples. 22050 is 0x5622 and 88200, which is 22050 × 2
    // channels × 2 bytes, is 0x15888, both low byte first. The -1.0 sample is -32767, stored as 01
    // 80.
    const std::vector<unsigned char> want = {
        'R', 'I',  'F',  'F',  44,   0,    0,    0,    'W',  'A', 'V',
        'E', 'f',  'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
        2,   0,    0x22, 0x56, 0,    0,    0x88, 0x58, 0x01, 0,  // 22050, 88200
        4,   0,    16,   0,    'd',  'a',  't',  'a',  8,    0,   0,
        0,   0xFF, 0x7F, 0x01, 0x80, 0x00, 0x40, 0x00, 0x00};
    EXPECT_EQ(b, want);
    auto info = testing::probe(dir / "a.wav");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->codec, "pcm_s16le");

    // A long signal crosses the writer's buffer many times over.
    a.samples = testing::sine(22050, 2, 30000);
    ASSERT_TRUE(write_wav_file(a, dir / "long.wav"));
    EXPECT_EQ(fs::file_size(dir / "long.wav"), 44u + 4 * 30000u);
}

TEST(Wav, Errors) {
    TestDir dir;
    DecodedAudio a;
    a.sample_rate = 48000;
    a.channels = 0;
    auto r = write_wav_file(a, dir / "x.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "geçersiz ses biçimi");
    a.channels = 1;
    a.sample_rate = 0;
    EXPECT_EQ(write_wav_file(a, dir / "x.wav").error().text(), "geçersiz ses biçimi");
    // Bad formats are refused before the file is opened, so none is left behind.
    EXPECT_FALSE(fs::exists(dir / "x.wav"));

    a.sample_rate = 48000;
    // The parent directory does not exist, so opening fails and the system's reason must follow
    // the path.
    fs::path bad = dir / "none" / "x.wav";
    r = write_wav_file(a, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "dosya oluşturulamadı: " + bad.string() + ": No such file or directory");
}

}  // namespace
}  // namespace tulmo::engine
