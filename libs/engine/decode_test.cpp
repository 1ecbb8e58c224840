/*
 * Checks the built-in decoding stage against real files, most of them generated by the ffmpeg tool
 * in a temporary directory for each test. The parameterised suite encodes a sine in each listed
 * format and compares the result with what ffprobe and ffmpeg report for the same file. The
 * remaining tests cover container hints, non-finite samples, special files, the length and memory
 * limits, refusal texts and damaged or inconsistent streams. Files needing exact contents are
 * written by write_float_wav, write_wav_file or write_bytes instead. Error texts are compared
 * literally, so rewording a message means changing it here too.
 */
#include "engine/decode.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/testing/decode_fixtures.h"
#include "engine/wav.h"

namespace tulmo::engine {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

// One encoding to try. `rate`, `channels` and `codec` steer the generated file, while the expected
// layout is read back from that file by the probe. `name` becomes the test's suffix, so it must be
// unique and made of letters, digits and underscores.
struct Fixture {
    const char* name;
    const char* file;  // name with the container's extension
    std::uint32_t rate;
    std::uint32_t channels;
    std::vector<std::string> codec;  // ffmpeg output options
    bool bit_equal;                  // lossless: must equal ffmpeg's own f32 decode
};

// GoogleTest finds this by argument lookup when it prints a parameter; otherwise it would fall
// back to a dump of the object's bytes.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

// Every container and codec the built-in stage reads.
const std::vector<Fixture>& fixtures() {
    // Built on first call, so the suite's registration during static initialisation can use it
    // whatever the order of other globals.
    static const std::vector<Fixture> k = {
        {"wav_s16", "a.wav", 44100, 2, {"-c:a", "pcm_s16le"}, true},
        {"wav_s24", "a.wav", 48000, 1, {"-c:a", "pcm_s24le"}, true},
        {"wav_s32", "a.wav", 96000, 2, {"-c:a", "pcm_s32le"}, true},
        {"wav_u8", "a.wav", 8000, 1, {"-c:a", "pcm_u8"}, true},
        {"wav_f32", "a.wav", 48000, 2, {"-c:a", "pcm_f32le"}, true},
        {"wav_f64", "a.wav", 22050, 1, {"-c:a", "pcm_f64le"}, true},
        {"wav_adpcm_ms", "a.wav", 22050, 2, {"-c:a", "adpcm_ms"}, false},
        {"wav_adpcm_ima", "a.wav", 22050, 1, {"-c:a", "adpcm_ima_wav"}, false},
        {"aiff_s16be", "a.aiff", 44100, 2, {"-c:a", "pcm_s16be"}, true},
        {"caf_alac", "a.caf", 44100, 2, {"-c:a", "alac"}, true},
        {"mov_adpcm_ima_qt", "a.mov", 44100, 2, {"-c:a", "adpcm_ima_qt"}, false},
        {"m4a_aac", "a.m4a", 48000, 2, {"-c:a", "aac", "-b:a", "128k"}, false},
        {"m4a_alac", "a.m4a", 48000, 1, {"-c:a", "alac"}, true},
        {"mka_flac", "a.mka", 44100, 2, {"-c:a", "flac"}, true},
        {"webm_vorbis", "a.webm", 48000, 2, {"-c:a", "libvorbis"}, false},
        {"ogg_vorbis", "a.ogg", 44100, 1, {"-c:a", "libvorbis"}, false},
        {"ogg_flac", "a.oga", 48000, 2, {"-c:a", "flac"}, true},
        {"flac_16", "a.flac", 44100, 2, {"-c:a", "flac"}, true},
        {"flac_24_6ch", "a.flac", 48000, 6, {"-c:a", "flac", "-sample_fmt", "s32"}, true},
        {"mp3", "a.mp3", 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"}, false},
        {"mp2", "a.mp2", 48000, 2, {"-c:a", "mp2", "-b:a", "192k"}, false},
        {"adts_aac", "a.aac", 44100, 1, {"-c:a", "aac"}, false},
    };
    return k;
}

// Encodes 0.7 seconds of a 440 Hz tone to `out`. Any channel count other than 1 or 2 is generated
// as 5.1, so a fixture with, say, 4 channels would need its own layout name here.
bool make_fixture(const Fixture& fx, const fs::path& out) {
    std::vector<std::string> args = {
        "-f",
        "lavfi",
        "-i",
        fmt::format("sine=frequency=440:sample_rate={}:duration=0.7", fx.rate),
        "-af",
        fmt::format("volume=0.8,aformat=channel_layouts={}", fx.channels == 1   ? "mono"
                                                             : fx.channels == 2 ? "stereo"
                                                                                : "5.1")};
    // ffmpeg applies options to the next file named, so the codec options have to stand after the
    // input and before the output path.
    args.insert(args.end(), fx.codec.begin(), fx.codec.end());
    args.push_back(out.string());
    return testing::ffmpeg(args);
}

class DecodeFormat : public ::testing::TestWithParam<Fixture> {};

TEST_P(DecodeFormat, MatchesFfprobeAndFfmpeg) {
    TestDir dir;
    const Fixture& fx = GetParam();
    fs::path file = dir / fx.file;
    ASSERT_TRUE(make_fixture(fx, file));
    auto info = testing::probe(file);
    ASSERT_TRUE(info);

    auto audio = decode_file_native(file);
    ASSERT_TRUE(audio) << audio.error().text();
    EXPECT_EQ(audio->sample_rate, info->sample_rate);
    EXPECT_EQ(audio->channels, info->channels);
    // Samples are interleaved, so a remainder would mean a cut-off last frame.
    EXPECT_EQ(audio->samples.size() % audio->channels, 0u);

    auto ref = testing::ffmpeg_f32(file);
    ASSERT_TRUE(ref);
    if (fx.bit_equal) {
        // The sizes must match before the memcmp, which reads the reference's length from both
        // buffers.
        ASSERT_EQ(audio->samples.size(), ref->size());
        EXPECT_EQ(std::memcmp(audio->samples.data(), ref->data(), ref->size() * 4), 0);
    } else {
        // Lossy: the same signal within a frame or two of padding.
        double len = static_cast<double>(ref->size());
        // For 0.7 seconds of 44100 Hz stereo, about 61740 samples, the tolerance is about 1235 +
        // 4096 = 5331 samples either way.
        EXPECT_NEAR(static_cast<double>(audio->samples.size()), len, 0.02 * len + 4096);
        // Guards against a decode that stops early: at 44100 Hz more than 22050 of roughly 30870
        // frames must arrive.
        EXPECT_GT(audio->frames(), fx.rate / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodeFormat, ::testing::ValuesIn(fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// The MP3 is written without an ID3v2 tag or Xing header, so with no hint it has to be recognised
// from its audio frames alone. Half a second at 44100 Hz is 22050 frames, which leaves some room
// above the 20000 asked for.
TEST(Decode, StreamFromMemoryWithAndWithoutHint) {
    TestDir dir;
    fs::path file = dir / "m.mp3";
    ASSERT_TRUE(
        testing::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=0.5", "-c:a",
                         "libmp3lame", "-id3v2_version", "0", "-write_xing", "0", file.string()}));
    auto bytes = testing::read_bytes(file);
    std::span<const std::byte> data(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    for (std::optional<std::string_view> hint :
         {std::optional<std::string_view>("mp3"), std::optional<std::string_view>()}) {
        // A fresh source for each hint, because the previous decode has moved the read position.
        // `bytes` owns the data and stays alive through the loop.
        MemorySource src(data);
        auto audio = decode_stream(src, hint);
        ASSERT_TRUE(audio) << audio.error().text();
        EXPECT_EQ(audio->sample_rate, 44100u);
        EXPECT_EQ(audio->channels, 1u);
        EXPECT_GT(audio->frames(), 20000u);
    }
}

TEST(Decode, ExtensionHint) {
    // The rows tell apart a usable dot and one that only marks a hidden name: ".flac" has no hint,
    // but ".a.b" gives "b". Letter case is kept, so "MP3" comes back in capitals.
    struct Case {
        const char* path;
        std::optional<std::string> hint;
    } cases[] = {
        {"/a/b/song.MP3", "MP3"}, {"song.tar.flac", "flac"},  {"song.", ""},
        {".flac", std::nullopt},  {"noext", std::nullopt},    {"/a/..", std::nullopt},
        {"x/.a.b", "b"},          {"bad.\xff", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extension_hint(c.path), c.hint) << c.path;
}

// A WAV with 32-bit float samples, written by hand so it can hold anything.
void write_float_wav(const fs::path& file, std::uint32_t rate, std::uint16_t channels,
                     const std::vector<float>& s) {
    std::vector<unsigned char> b;
    // 44 bytes is the whole header written below.
    b.reserve(44 + s.size() * 4);
    // Writes the low `n` bytes of `v`, lowest first, as RIFF requires: put(16, 4) gives 10 00 00
    // 00 in hex.
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(t[i]));
    };
    std::uint32_t data = static_cast<std::uint32_t>(s.size() * 4);
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field, hence 44 - 8 = 36 bytes of header plus
    // the data. Six samples give 36 + 24 = 60.
    put(36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    // Format tag 3 marks IEEE float samples; 1 would have the same bits read as integers.
    put(3, 2);
    put(channels, 2);
    put(rate, 4);
    // Bytes per second, then bytes per frame: 8000 Hz stereo gives 64000 and 8. Both must agree
    // with the 32 bits per sample that follow.
    put(rate * channels * 4, 4);
    put(channels * 4, 2);
    put(32, 2);
    tag("data");
    put(data, 4);
    for (float f : s) {
        std::uint32_t v;
        // Copies the bit pattern, so infinities and NaNs reach the file unchanged.
        std::memcpy(&v, &f, 4);
        put(v, 4);
    }
    testing::write_bytes(file, b);
}

TEST(Decode, NonFiniteSamplesBecomeSilence) {
    TestDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Three stereo frames with non-finite values in both channels. A NaN left in the output would
    // also fail the vector comparison, since NaN equals nothing, itself included.
    std::vector<float> in = {0.25f, inf, -inf, nan, -0.5f, 2.0f};
    write_float_wav(dir / "nf.wav", 8000, 2, in);
    auto audio = decode_file_native(dir / "nf.wav");
    ASSERT_TRUE(audio) << audio.error().text();
    // Out-of-range finite values pass unchanged: only non-finite ones go.
    EXPECT_EQ(audio->samples, (std::vector<float>{0.25f, 0.0f, 0.0f, 0.0f, -0.5f, 2.0f}));
}

// A FIFO with no writer, or a device, would hold a blocking open (or read)
// for ever: both decoders refuse them at once.
TEST(Decode, SpecialFilesAreRefusedWithoutWaiting) {
    // A decoder that did wait would show up as a hanging test, not as a failed expectation.
    TestDir dir;
    const fs::path fifo = dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Taken from the shared errno constant, so the expected wording follows the system's own text.
    const std::string refused = base::errno_text(base::kNotRegularFileErrno);
    for (const fs::path& p : {fifo, fs::path("/dev/zero")}) {
        auto native = decode_file_native(p);
        ASSERT_FALSE(native) << p;
        EXPECT_EQ(native.error().text(), "açılamadı: " + p.string() + ": " + refused);
        auto any = decode_audio_file(p);
        ASSERT_FALSE(any) << p;
        // Looks only for the reason inside the text, whereas the native stage's message above is
        // compared whole.
        EXPECT_NE(any.error().text().find(refused), std::string::npos) << any.error().text();
    }
}

// The limit is inclusive: 1200 s x 100 Hz = 120000 mono frames still decode, and a single frame
// more is refused.
TEST(Decode, TwentyMinuteLimit) {
    TestDir dir;
    // 100 Hz mono keeps twenty minutes at 120000 samples.
    DecodedAudio a = testing::constant_audio(100, 1, 120000, 0.1f);
    ASSERT_TRUE(write_wav_file(a, dir / "exact.wav"));
    // In mono one sample is one whole frame, so this file is over the limit by the smallest
    // possible step.
    a.samples.push_back(0.1f);
    ASSERT_TRUE(write_wav_file(a, dir / "over.wav"));

    auto ok = decode_file_native(dir / "exact.wav");
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->samples.size(), 120000u);
    auto over = decode_file_native(dir / "over.wav");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text(),
              "çözülemedi: " + (dir / "over.wav").string() + ": ses çok uzun (en çok 20 dakika)");
}

TEST(Decode, MemoryLimitComesBeforeTheTwentyMinutes) {
    TestDir dir;
    // 8 channels at 48000 Hz pass 2^27 samples after 349.5 s, long before
    // twenty minutes; silence keeps the FLAC file tiny.
    fs::path file = dir / "big.flac";
    // 350 s x 48000 Hz x 8 channels is 134400000 samples, 182272 more than the default limit.
    // Eight channels is also the most the layout check accepts, so the refusal comes from the
    // sample count.
    ASSERT_TRUE(testing::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=7.1", "-t", "350",
                                 "-c:a", "flac", file.string()}));
    auto r = decode_file_native(file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "çözülemedi: " + file.string() + ": " + kTextNoMemory);
}

// Each file gets past the checks that stop the others and fails for one reason of its own, which
// pins the text of that refusal.
TEST(Decode, RefusalsOfTheBuiltInStage) {
    TestDir dir;
    const DecodedAudio twelve = testing::constant_audio(48000, 12, 480);
    ASSERT_TRUE(write_wav_file(twelve, dir / "twelve.wav"));

    std::vector<unsigned char> noise(64 * 1024);
    std::uint32_t x = 12345;
    // A generator with a fixed seed gives the same noise in every run, so the probe cannot match
    // some container by chance on one run and not on the next. Unsigned arithmetic makes the
    // wraparound well defined.
    for (auto& c : noise) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
    testing::write_bytes(dir / "noise.raw", noise);

    // A valid WAV header with no samples, as opposed to zero.mp3, which has no bytes at all; the
    // two are reported differently.
    DecodedAudio empty;
    empty.sample_rate = 44100;
    empty.channels = 2;
    ASSERT_TRUE(write_wav_file(empty, dir / "empty.wav"));
    testing::write_bytes(dir / "zero.mp3", std::vector<unsigned char>{});

    ASSERT_TRUE(testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:duration=0.1", "-c:v",
                                 "ffv1", (dir / "video.mkv").string()}));
    // The Ogg container is recognised here; it is the Opus codec inside that the built-in stage
    // has no decoder for.
    ASSERT_TRUE(testing::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.3", "-c:a",
                                 "libopus", (dir / "opus.ogg").string()}));

    struct Case {
        const char* file;
        std::string text;  // after "çözülemedi: <path>: "
    } cases[] = {
        {"twelve.wav", "desteklenmeyen ses düzeni: 48000 Hz, 12 kanal (en çok 384000 Hz, 8 kanal)"},
        {"noise.raw", "biçim tanınmadı"},
        {"empty.wav", "dosyada ses yok"},
        {"zero.mp3", "dosya boş"},
        {"video.mkv", "ses izi yok"},
        {"opus.ogg", "kodek desteklenmiyor: Decoder not found"},
    };
    for (const auto& c : cases) {
        fs::path p = dir / c.file;
        auto r = decode_file_native(p);
        ASSERT_FALSE(r) << c.file;
        std::string want = "çözülemedi: " + p.string() + ": " + c.text;
        // Compares only the beginning, so a message may carry further detail after the expected
        // text.
        EXPECT_EQ(r.error().text().substr(0, want.size()), want) << r.error().text();
    }

    // Failure to open has its own prefix, distinct from the decoding failures above, and ends with
    // the system's error text.
    auto missing = decode_file_native(dir / "missing.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "açılamadı: " + (dir / "missing.wav").string() + ": No such file or directory");
}

// Two MP3 files without tags or Xing headers, joined end to end, read as one run of frames whose
// rate switches from 44100 to 48000 Hz. Both are stereo, so the rate alone triggers the refusal.
TEST(Decode, RateChangeMidStream) {
    TestDir dir;
    std::vector<unsigned char> joined;
    for (int rate : {44100, 48000}) {
        fs::path part = dir / fmt::format("{}.mp3", rate);
        ASSERT_TRUE(testing::ffmpeg(
            {"-f", "lavfi", "-i", fmt::format("sine=sample_rate={}:duration=0.5", rate), "-ac", "2",
             "-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0", part.string()}));
        auto b = testing::read_bytes(part);
        joined.insert(joined.end(), b.begin(), b.end());
    }
    testing::write_bytes(dir / "joined.mp3", joined);
    auto r = decode_file_native(dir / "joined.mp3");
    ASSERT_FALSE(r);
    // The path belongs to the outer message and the reason is its single cause, so the two are
    // checked separately.
    EXPECT_EQ(r.error().message(), "çözülemedi: " + (dir / "joined.mp3").string());
    ASSERT_EQ(r.error().causes().size(), 1u);
    EXPECT_EQ(r.error().causes()[0], "akış ortasında format değişti: (44100, 2) → (48000, 2)");
}

// Overwrites 600 bytes in the middle of a two-second file and expects decoding to carry on behind
// them. Of about 88200 frames roughly 8800 may be lost, or some seven MP3 frames of 1152 samples.
TEST(Decode, CorruptMp3PacketIsSkipped) {
    TestDir dir;
    fs::path file = dir / "c.mp3";
    ASSERT_TRUE(testing::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2", "-c:a",
                                 "libmp3lame", file.string()}));
    auto clean = decode_file_native(file);
    // The undamaged decode must come first, because the corrupted bytes are written back to the
    // same path.
    ASSERT_TRUE(clean);
    auto b = testing::read_bytes(file);
    for (std::size_t i = b.size() / 2; i < b.size() / 2 + 600; ++i) b[i] = 0xFF;
    testing::write_bytes(file, b);
    auto damaged = decode_file_native(file);
    ASSERT_TRUE(damaged) << damaged.error().text();
    EXPECT_GT(damaged->frames(), clean->frames() * 9 / 10);
}

}  // namespace
}  // namespace tulmo::engine
