// The format branches of export, each on audio in memory.

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/decode.h"
#include "engine/export.h"
#include "engine/export_internal.h"
#include "engine/testing/decode_fixtures.h"
#include "engine/wav.h"

namespace tulmo::engine {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

// Builds the test signal in memory with no file involved, its samples interleaved: 10000 frames of
// two channels are 20000 floats. Tests overwrite single samples or fields afterwards to reach an
// edge case.
DecodedAudio tone(std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
    DecodedAudio a;
    a.sample_rate = rate;
    a.channels = channels;
    a.samples = testing::sine(rate, channels, frames);
    return a;
}

// Reads two bytes as a big-endian number, the order of FLAC's header fields: 0x10 0x00 gives 4096.
// Nothing checks the range, so the caller must know that `at + 1` lies inside the vector.
std::uint16_t be16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// 10000 frames are no multiple of 4096, so the last block is short and the rewritten minimum block
// size is put to the test. The two odd samples have to survive the same conversion in the encoder
// and in the expected values.
TEST(ExportFlac, FixedBlocksAndStreamInfo) {
    TestDir dir;
    DecodedAudio a = tone(44100, 2, 10000);
    a.samples[0] = 1.7f;  // clamped by the 16-bit rule
    a.samples[1] = std::nanf("");
    fs::path file = dir / "a.flac";
    ASSERT_TRUE(export_flac(a, file));
    EXPECT_EQ(testing::run_tool({"flac", "-t", "-s", file.string()}), 0);

    auto b = testing::read_bytes(file);
    // 42 bytes are the marker (4), the metadata block's header (4) and STREAMINFO (34). The check
    // must stop the test, since the reads below index into this range.
    ASSERT_GE(b.size(), 42u);
    EXPECT_EQ(std::memcmp(b.data(), "fLaC", 4), 0);
    // The top bit only marks the last metadata block, so it is masked off; type 0 is STREAMINFO.
    EXPECT_EQ(b[4] & 0x7F, 0);
    EXPECT_EQ(be16(b, 8), 4096);   // minimum block size, rewritten
    EXPECT_EQ(be16(b, 10), 4096);  // maximum block size

    // Three frames: 4096, 4096 and 1808 frames.
    auto frames = testing::tool_output({"ffprobe", "-v", "error", "-show_entries",
                                        "packet=duration", "-of", "csv=p=0", file.string()});
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, "4096\n4096\n1808\n");

    // Lossless: decoding gives back exactly the 16-bit values.
    auto back = decode_file_native(file);
    ASSERT_TRUE(back) << back.error().text();
    ASSERT_EQ(back->samples.size(), a.samples.size());
    // The expected value goes through sample_to_i16 because the source holds a NaN and an
    // overrange sample, which can't be compared with the file directly. Dividing by 32768 is exact
    // in float, so plain equality is enough.
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        ASSERT_EQ(back->samples[i], sample_to_i16(a.samples[i]) / 32768.0f) << i;
}

TEST(ExportFlac, MonoAndUnwritableDestination) {
    TestDir dir;
    DecodedAudio a = tone(22050, 1, 3000);
    ASSERT_TRUE(export_flac(a, dir / "m.flac"));
    auto info = testing::probe(dir / "m.flac");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sample_rate, 22050u);
    EXPECT_EQ(info->channels, 1u);

    // The parent directory doesn't exist. Encoding runs in memory first, so the error can only
    // come from opening the file, and its text carries the path and the system's reason.
    fs::path bad = dir / "none" / "m.flac";
    auto r = export_flac(a, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "yazılamadı: " + bad.string() + ": No such file or directory");
}

// Sound that codes differently from block to block (a sine under noise that
// swells and fades), so frame sizes vary; one sample clamped, one NaN.
DecodedAudio varied(std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
    DecodedAudio a = tone(rate, channels, frames);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same noise on every
        // run and platform.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly; divided by 2^24 and shifted they lie in -0.5 up
        // to but not including 0.5.
        float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        // The noise level steps through 0, 0.15, 0.3 and 0.45, each for 20000 frames. Frame 50000
        // gives 50000 / 20000 = 2, so 0.3; at frame 80000 it starts again from 0.
        float swell = static_cast<float>((i / channels / 20000) % 4) * 0.15f;
        a.samples[i] = a.samples[i] * 0.5f + noise * swell;
    }
    // Index 7 needs at least eight samples in the signal. Both special values replace finished
    // samples, so the noise can't move them back into range.
    a.samples[7] = 1.5f;
    a.samples[a.samples.size() / 2] = std::nanf("");
    return a;
}

// The piece count is a wish: 12 blocks over 5 pieces are cut at ceil(12 / 5) = 3 blocks each,
// which makes only 4 pieces. 130 * 4096 + 17 frames are 131 blocks, cut into 33, 33, 33 and 32, so
// the last piece holds block numbers that need two bytes.
TEST(ExportFlac, PiecesWriteTheFileOneEncoderWrites) {
    TestDir dir;
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        std::size_t frames;
        unsigned pieces;
    };
    // The frame number's length grows past blocks 127 and 2047; 11025 Hz and
    // 7000 Hz put the rate in the header, and a short last block its size.
    const Case cases[] = {
        {48000, 2, 40 * 4096 + 1000, 3}, {8000, 1, 130 * 4096 + 17, 4}, {44100, 2, 12 * 4096, 5},
        {11025, 2, 9 * 4096 + 200, 2},   {7000, 1, 2050 * 4096 + 1, 3}, {48000, 1, 3 * 4096, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} Hz, {} ch, {} frames, {} pieces", c.rate, c.channels, c.frames,
                                 c.pieces));
        DecodedAudio a = varied(c.rate, c.channels, c.frames);
        fs::path one = dir / "one.flac", many = dir / "many.flac";
        // With one piece libFLAC numbers the frames and rewrites STREAMINFO itself, so this file
        // is the reference. The second call goes through renumbering, the patched counts and the
        // separate MD5.
        ASSERT_TRUE(export_flac_in_pieces(a, one, 1));
        ASSERT_TRUE(export_flac_in_pieces(a, many, c.pieces));
        auto want = testing::read_bytes(one);
        auto got = testing::read_bytes(many);
        ASSERT_EQ(got.size(), want.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole files; the size
        // check before it already tells a length error from a content error.
        EXPECT_TRUE(got == want);
    }
    // Checksums and MD5 as the reference decoder sees them.
    EXPECT_EQ(testing::run_tool({"flac", "-t", "-s", (dir / "many.flac").string()}), 0);

    DecodedAudio a = varied(48000, 2, 20 * 4096);
    fs::path bad = dir / "none" / "m.flac";
    auto r = export_flac_in_pieces(a, bad, 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "yazılamadı: " + bad.string() + ": No such file or directory");
}

// CRC-16 of FLAC frames one bit at a time, as the format defines it.
std::uint16_t naive_crc16(const std::vector<unsigned char>& bytes) {
    std::uint16_t c = 0;
    for (unsigned char byte : bytes) {
        // The byte enters at the top of the register, as the shift binds tighter than the
        // exclusive or. Byte 0x01 on an empty register gives 0x0100; seven shifts make it 0x8000,
        // and the eighth pushes the top bit out and leaves 0x8005.
        c = static_cast<std::uint16_t>(c ^ byte << 8);
        for (int b = 0; b < 8; ++b)
            c = static_cast<std::uint16_t>(c & 0x8000 ? (c << 1) ^ 0x8005 : c << 1);
    }
    return c;
}

// The shortcut gets the old CRC, both headers and just the length of the body. Its result must
// equal a bitwise CRC over the complete new frame, computed by code that shares no table with the
// one under test.
TEST(ExportFlac, RenumberedFrameCrcEqualsTheCrcOverItsBytes) {
    // Headers of every length a frame can have, bodies from none to larger
    // than any frame, with seeded bytes; the zero body and a header of zeros
    // catch a CRC that only looks at what changed.
    std::uint32_t seed = 99;
    auto next = [&seed] {
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<unsigned char>(seed >> 24);
    };
    // The lengths matter by their bits, since the zero-byte step multiplies once for each set bit:
    // 255 sets eight of them, 256 a single higher one, 4097 two far apart, and 0 none at all.
    const std::size_t bodies[] = {0, 1, 2, 3, 17, 255, 256, 4097, 20000, 70001};
    int cases = 0;
    // A header is at least 6 bytes (four fixed, one for the number, the CRC-8) and at most 16
    // (four, seven, four extra, one). The new length is the shortest, the same or the longest, so
    // headers shrink, keep their size and grow.
    for (std::size_t body_len : bodies)
        for (std::size_t old_len = 6; old_len <= 16; old_len += 2)
            for (std::size_t new_len : {std::size_t{6}, old_len, std::size_t{16}}) {
                std::vector<unsigned char> old_header(old_len), new_header(new_len), body(body_len);
                for (auto& b : old_header) b = next();
                // Every seventh case has a zero new header and every fifth a zero body. The
                // running counter moves these through the length combinations, and case 0 has
                // both.
                for (auto& b : new_header) b = cases % 7 == 0 ? 0 : next();
                for (auto& b : body) b = cases % 5 == 0 ? 0 : next();
                auto frame = old_header;
                frame.insert(frame.end(), body.begin(), body.end());
                auto renumbered = new_header;
                renumbered.insert(renumbered.end(), body.begin(), body.end());
                SCOPED_TRACE(fmt::format("header {} -> {}, body {}", old_len, new_len, body_len));
                EXPECT_EQ(
                    flac_crc16_with_header(naive_crc16(frame), old_header, new_header, body_len),
                    naive_crc16(renumbered));
                ++cases;
            }
}

// Ten minutes are 28,800,000 frames or 7032 blocks, enough for 109 pieces, so the core count
// decides: half the cores, at most 4 and at least 1. Three seconds are 36 blocks, under the 64 for
// one piece, and 36 / 64 = 0 is lifted to 1, as is an empty sound.
TEST(ExportFlac, LongSoundsAloneAreSplitOverCores) {
    const std::size_t minute = 60 * 48000;
    EXPECT_EQ(flac_pieces_for(10 * minute, 16), 4u);
    EXPECT_EQ(flac_pieces_for(10 * minute, 4), 2u);
    EXPECT_EQ(flac_pieces_for(10 * minute, 1), 1u);
    EXPECT_EQ(flac_pieces_for(48000 * 3, 16), 1u);  // a few seconds
    EXPECT_EQ(flac_pieces_for(0, 16), 1u);
}

TEST(ExportVorbis, SerialTagAndBitRateLimits) {
    TestDir dir;
    // The limits apply before the conversion to bits per second: 0 rises to 48 and 500 falls to
    // 320, while 160 passes through.
    EXPECT_EQ(vorbis_bitrate(0), 48000);
    EXPECT_EQ(vorbis_bitrate(160), 160000);
    EXPECT_EQ(vorbis_bitrate(500), 320000);

    struct Case {
        std::uint32_t kbps;
        const char* nominal;
    } cases[] = {{0, "Nominal bitrate: 48.000000 kb/s"}, {500, "Nominal bitrate: 320.000000 kb/s"}};
    for (const auto& c : cases) {
        fs::path file = dir / fmt::format("{}.ogg", c.kbps);
        ASSERT_TRUE(export_ogg_vorbis(tone(44100, 2, 30000), file, c.kbps));
        auto info = testing::tool_output({"ogginfo", file.string()});
        ASSERT_TRUE(info) << "ogginfo refused " << file;
        EXPECT_NE(info->find(c.nominal), std::string::npos) << *info;
        EXPECT_NE(info->find("ENCODER=Tulmo"), std::string::npos) << *info;
        EXPECT_NE(info->find("serial: 54554c4d"), std::string::npos) << *info;

        // The first page's serial field, little-endian.
        auto b = testing::read_bytes(file);
        // An Ogg page header has 27 bytes before its segment table, and the serial sits at bytes
        // 14 to 17, so this length covers the read below.
        ASSERT_GT(b.size(), 28u);
        EXPECT_EQ(std::memcmp(b.data() + 14, "MLUT", 4), 0);  // 0x54554C4D little-endian
    }
    // The file is made inside a lambda that returns its path to the probe. EXPECT_TRUE is used
    // there because ASSERT_TRUE returns without a value, which a lambda returning a path doesn't
    // allow.
    auto mono = testing::probe([&] {
        fs::path f = dir / "mono.ogg";
        EXPECT_TRUE(export_ogg_vorbis(tone(22050, 1, 5000), f, 64));
        return f;
    }());
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->sample_rate, 22050u);
    EXPECT_EQ(mono->channels, 1u);
}

TEST(ExportVorbis, LibraryRefusalsAndGuards) {
    TestDir dir;
    // libvorbis has no mode for 320 kbps at 8000 Hz.
    auto r = export_ogg_vorbis(tone(8000, 1, 800), dir / "a.ogg", 320);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Library error: libvorbisenc error calling vorbis_encode_setup_managed: OV_EIMPL: "
              "not implemented. Maybe try other parameters?");

    DecodedAudio z = tone(8000, 1, 10);
    z.sample_rate = 0;
    EXPECT_EQ(export_ogg_vorbis(z, dir / "b.ogg", 96).error().text(), "örnekleme hızı 0");
    // The rate is set back to a valid one so that the channel count is the reason for the next
    // refusal.
    z.sample_rate = 8000;
    z.channels = 256;  // 0 as an 8-bit count
    EXPECT_EQ(export_ogg_vorbis(z, dir / "c.ogg", 96).error().text(), "kanal 0");

    fs::path bad = dir / "none" / "a.ogg";
    EXPECT_EQ(export_ogg_vorbis(tone(8000, 1, 10), bad, 96).error().text(),
              "yazılamadı: " + bad.string() + ": No such file or directory");
}

// The M4A inputs sit on and just beside the midpoints between steps: 112 is 16 away from both 96
// and 128 and stays at 96, while 113 is 17 and 15 away and goes to 128.
TEST(ExportEncode, BitRateRulesAndSixteenBitBytes) {
    struct Case {
        EncodeContainer c;
        std::uint32_t in, out;
    } cases[] = {
        {EncodeContainer::mp3, 32, 64},   {EncodeContainer::mp3, 1000, 320},
        {EncodeContainer::mp3, 150, 150}, {EncodeContainer::m4a, 0, 96},
        {EncodeContainer::m4a, 112, 96},  {EncodeContainer::m4a, 113, 128},
        {EncodeContainer::m4a, 144, 128}, {EncodeContainer::m4a, 176, 160},
        {EncodeContainer::m4a, 177, 192}, {EncodeContainer::m4a, 256, 192},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_bitrate(c.c, c.in), c.out) << c.in;

    // As little-endian pairs the samples are 0x7FFF, 0x8001 (-32767, so full scale is symmetric),
    // 0x4000 and 0 for the NaN.
    std::vector<float> s = {1.0f, -1.0f, 0.5f, std::nanf("")};
    EXPECT_EQ(samples_to_i16(s),
              (std::vector<std::uint8_t>{0xFF, 0x7F, 0x01, 0x80, 0x00, 0x40, 0x00, 0x00}));
}

TEST(ExportEncode, Mp3AndM4aFiles) {
    TestDir dir;
    struct Case {
        EncodeContainer c;
        const char* file;
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint32_t kbps;
        const char* codec;
        std::int64_t bit_rate;  // 0: not checked
    } cases[] = {
        {EncodeContainer::mp3, "a.mp3", 44100, 2, 32, "mp3", 64000},
        {EncodeContainer::mp3, "b.mp3", 48000, 1, 1000, "mp3", 320000},
        {EncodeContainer::m4a, "c.m4a", 44100, 2, 160, "aac", 0},
        {EncodeContainer::m4a, "d.m4a", 48000, 1, 96, "aac", 0},
    };
    // Each tone has as many frames as its sample rate, which is one second. The wanted 32 and 1000
    // kbps lie outside the MP3 limits, so the probed rates of 64000 and 320000 show that the
    // limited value reached LAME.
    for (const auto& c : cases) {
        fs::path file = dir / c.file;
        auto st = encode_media_foundation(tone(c.rate, c.channels, c.rate), c.c, c.kbps, file);
        ASSERT_TRUE(st) << c.file << ": " << st.error().text();
        auto info = testing::probe(file);
        ASSERT_TRUE(info) << c.file;
        EXPECT_EQ(info->codec, c.codec);
        EXPECT_EQ(info->sample_rate, c.rate);
        EXPECT_EQ(info->channels, c.channels);
        if (c.bit_rate) {
            EXPECT_EQ(info->bit_rate, c.bit_rate) << c.file;
        }
        // Our own decoder reads the result back, about a second long.
        auto back = decode_file_native(file);
        ASSERT_TRUE(back) << back.error().text();
        // Both codecs work in fixed-size frames and add delay and padding, so the length may
        // differ a little: at 44100 Hz the 5 percent allow 2205 frames.
        EXPECT_NEAR(static_cast<double>(back->frames()), c.rate, c.rate * 0.05);
    }

    // 150 lies within 64..320 and passes encode_bitrate unchanged, but it is no Layer III rate, so
    // the refusal comes from the MP3 branch. Only the start of the message is compared, as the
    // encoder's own reason follows it.
    auto r =
        encode_media_foundation(tone(48000, 2, 4800), EncodeContainer::mp3, 150, dir / "x.mp3");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with(
        "kodlayıcı bu ayarlarla MP3 kodlayamıyor (150 kbps, 48000 Hz): "))
        << r.error().text();
}

}  // namespace
}  // namespace tulmo::engine
