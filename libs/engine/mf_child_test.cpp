/*
 * Checks the decoder child's output format, sample collection, argument handling and decoding
 * inside the test process, without the parent's job and polling. Output files come either from
 * write_mf_output or from two helpers that build the bytes by hand, so read_mf_output is tested
 * against the layout itself and not just against its own writer. The child's entry point is called
 * with a replaceable jail check, which lets a test decide when the jail appears. The reader also
 * gets the child's exit code, since the code and the file together decide the result.
 */
#include "engine/mf_child.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "engine/decode.h"
#include "engine/mf_child_internal.h"
#include "engine/testing/decode_fixtures.h"
#include "engine/wav.h"

namespace tulmo::engine {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

// Builds an audio record by hand: four magic bytes, then rate and channels as 32-bit little-endian
// numbers, then the samples. Nothing is validated, so a test can write broken headers as easily as
// good ones.
std::vector<unsigned char> record(const char* magic, std::uint32_t rate, std::uint32_t channels,
                                  const std::vector<float>& samples) {
    std::vector<unsigned char> b;
    b.reserve(12 + 4 * samples.size());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(magic[i]));
    auto put = [&](std::uint32_t v) {
        // The lowest byte goes first whatever the host's byte order: 48000 is 0xBB80 and becomes
        // 80 BB 00 00.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    put(rate);
    put(channels);
    for (float f : samples) {
        std::uint32_t v;
        // Copies the bit pattern, so infinity and NaN reach the file unchanged.
        std::memcpy(&v, &f, 4);
        put(v);
    }
    return b;
}

// Builds an error record. There is no length field after the magic; the text simply runs to the
// end of the file.
std::vector<unsigned char> text_record(const std::string& text) {
    std::vector<unsigned char> b;
    b.reserve(4 + text.size());
    for (char c : std::string("TERR") + text) b.push_back(static_cast<unsigned char>(c));
    return b;
}

TEST(MfChildFile, ParentReadsWhatTheChildWrote) {
    TestDir dir;
    DecodedAudio a;
    a.sample_rate = 44100;
    a.channels = 2;
    a.samples = testing::sine(44100, 2, 5000);  // more than one 8 KiB piece
    ASSERT_TRUE(write_mf_output(dir / "ok.bin", a));
    auto back = read_mf_output(dir / "ok.bin", 0);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->sample_rate, 44100u);
    EXPECT_EQ(back->channels, 2u);
    // Compared exactly, without a tolerance: the samples are stored as raw floats and must come
    // back bit for bit.
    EXPECT_EQ(back->samples, a.samples);

    // A message and its cause are written as one text, so the parent gets them back joined by a
    // colon.
    base::Result<DecodedAudio> err =
        base::fail(base::Error("FFmpeg dosyayı açamadı", "No such file or directory"));
    ASSERT_TRUE(write_mf_output(dir / "err.bin", err));
    auto r = read_mf_output(dir / "err.bin", 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "FFmpeg dosyayı açamadı: No such file or directory");

    // The writer does not create missing folders; it reports the failure.
    EXPECT_FALSE(write_mf_output(dir / "no" / "such" / "dir.bin", a));
}

TEST(MfChildFile, ReaderRefusals) {
    TestDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    std::string long_text(800, 'x');
    // "ş" is two bytes; placed at 499..500 it is cut by the 500-byte limit.
    std::string cut = std::string(499, 'a') + "ş" + "zzz";
    // Several cases sit right at a limit. A rate of 384000 passes and 384001 does not. At 1 Hz
    // mono a sample lasts one second, so 1200 samples are exactly 20 minutes and 1201 are too
    // many. Audio with exit code 1 is refused, yet an error text is used even with exit code 0.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::uint32_t exit_code;
        std::string error;  // empty: success
    } cases[] = {
        {"tmf1_exit1", record("TMF1", 48000, 1, {0.5f}), 1, "çözücü çıktısı bozuk"},
        {"terr_exit0", text_record("kendi metni"), 0, "kendi metni"},
        {"terr_long", text_record(long_text), 1, std::string(500, 'x')},
        {"terr_cut", text_record(cut), 1, std::string(499, 'a') + "\xEF\xBF\xBD"},
        {"stray_byte",
         [] {
             auto b = record("TMF1", 48000, 1, {});
             // One byte after the 12-byte header cannot be a whole 4-byte sample.
             b.push_back(1);
             return b;
         }(),
         0, "çözücü çıktısı bozuk"},
        {"empty_ok", record("TMF1", 48000, 1, {}), 0, ""},
        {"infinity", record("TMF1", 48000, 1, {0.1f, inf}), 0, "çözücü çıktısı bozuk"},
        {"nan", record("TMF1", 48000, 1, {std::nanf("")}), 0, "çözücü çıktısı bozuk"},
        {"rate_max", record("TMF1", 384000, 2, {0.1f, 0.2f}), 0, ""},
        {"rate_over", record("TMF1", 384001, 2, {}), 0, "geçersiz ses biçimi"},
        {"channels_over", record("TMF1", 48000, 9, {}), 0, "geçersiz ses biçimi"},
        {"rate_zero", record("TMF1", 0, 1, {}), 0, "geçersiz ses biçimi"},
        {"partial_frame", record("TMF1", 48000, 2, {0.1f, 0.2f, 0.3f}), 0, "çözücü çıktısı bozuk"},
        {"other_magic", record("RIFF", 48000, 2, {}), 0, "çözücü çıktısı bozuk"},
        {"short", {'T', 'M'}, 0, "unexpected end of file"},
        {"over_20_min", record("TMF1", 1, 1, std::vector<float>(1201, 0.0f)), 0,
         "ses çok uzun (en çok 20 dakika)"},
        {"exactly_20_min", record("TMF1", 1, 1, std::vector<float>(1200, 0.0f)), 0, ""},
    };
    for (const auto& c : cases) {
        fs::path p = dir / c.name;
        testing::write_bytes(p, c.bytes);
        auto r = read_mf_output(p, c.exit_code);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.name << ": " << r.error().text();
        } else {
            // Fatal, because error() on the next line may only be read from a failed result.
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().text(), c.error) << c.name;
        }
    }

    // Larger than a header and 2^27 samples: refused by its size alone.
    fs::path huge = dir / "huge";
    testing::write_bytes(huge, record("TMF1", 48000, 2, {}));
    // Growing the file adds zero bytes, which would read as silent samples, so only the size
    // speaks against this file.
    fs::resize_file(huge, kMfMaxOutputBytes + 1);
    auto r = read_mf_output(huge, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "çözücü çıktısı bozuk");

    auto none = read_mf_output(dir / "missing", 0);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "çözücü çıktısı yok: No such file or directory");
}

TEST(MfChildFile, AppendSamples) {
    std::vector<float> s;
    alignas(4) float buf[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The length is in bytes and the cap in samples: 16 bytes are 4 samples, or 2 stereo frames.
    ASSERT_TRUE(append_mf_samples(buf, 16, 2, 100, s));
    EXPECT_EQ(s, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    ASSERT_TRUE(append_mf_samples(nullptr, 0, 2, 100, s));  // an empty buffer is fine

    // Each case is tried on top of the 4 samples already collected, because the cap applies to the
    // total and not to the new piece. Twelve bytes are 3 samples, which leaves half a stereo
    // frame.
    struct Case {
        const void* data;
        std::size_t len;
        std::uint32_t channels;
        std::uint64_t cap;
        const char* error;
    } cases[] = {
        {buf, 12, 2, 100, "çözücü çıktısı bozuk"},           // not whole frames
        {buf, 16, 2, 7, "ses çok uzun (en çok 20 dakika)"},  // 4 + 4 > 7
        {nullptr, 8, 2, 100, "çözücü çıktısı bozuk"},        // no data
        {reinterpret_cast<const char*>(buf) + 1, 8, 2, 100, "çözücü çıktısı bozuk"},  // misaligned
        // Past 2^27 samples under a larger cap: refused before the data is read.
        {nullptr, 4 * (kDecodeMaxSamples + 2), 2, 1ull << 40, kTextNoMemory},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that no case can affect the next.
        std::vector<float> t = s;
        auto st = append_mf_samples(c.data, c.len, c.channels, c.cap, t);
        ASSERT_FALSE(st) << c.error;
        EXPECT_EQ(st.error().text(), c.error);
        // A refused piece must leave the collected samples as they were.
        EXPECT_EQ(t.size(), 4u);
    }
}

int g_checks = 0;
// Stands in for the real jail check and answers false, false, then true, which forces the child to
// wait and ask again. The count is global because the check takes no arguments.
bool jailed_on_third_check() { return ++g_checks >= 3; }

TEST(MfChild, ChildModeArgumentsAndOutput) {
    TestDir dir;
    DecodedAudio a;
    a.sample_rate = 22050;
    a.channels = 1;
    a.samples = testing::sine(22050, 1, 3000);
    ASSERT_TRUE(write_wav_file(a, dir / "in.wav"));

    auto run = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        // The pointers lead into args, which is a parameter by value and so outlives the call
        // below.
        for (auto& s : args) argv.push_back(s.data());
        // Starts the count again, otherwise a second run would find itself jailed at the first
        // check.
        g_checks = 0;
        return run_mf_decoder_child_with(static_cast<int>(argv.size()), argv.data(),
                                         jailed_on_third_check);
    };
    // No value means that this is not child mode and the program should start normally. Once the
    // flag is present, any number of paths other than two is a usage error.
    EXPECT_EQ(run({"tulmo-core"}), std::nullopt);
    EXPECT_EQ(run({"tulmo-core", "--other", "a", "b"}), std::nullopt);
    EXPECT_EQ(run({"tulmo-core", "--mf-decode", "a"}), kMfExitUsage);
    EXPECT_EQ(run({"tulmo-core", "--mf-decode", "a", "b", "c"}), kMfExitUsage);

    fs::path out = dir / "out.bin";
    EXPECT_EQ(run({"tulmo-core", "--mf-decode", (dir / "in.wav").string(), out.string()}),
              kMfExitDecoded);
    // Exactly three checks: the child kept asking while the answer was false and stopped at the
    // first true.
    EXPECT_EQ(g_checks, 3);
    auto back = read_mf_output(out, 0);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->sample_rate, 22050u);
    EXPECT_EQ(back->frames(), 3000u);

    // Writes to the same output path as the run before, so the error record must fully replace the
    // audio record.
    EXPECT_EQ(run({"tulmo-core", "--mf-decode", (dir / "missing.wav").string(), out.string()}),
              kMfExitFailed);
    auto err = read_mf_output(out, 1);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().text(), "FFmpeg dosyayı açamadı: No such file or directory");

    // No output file can be made: code 1 and nothing written.
    EXPECT_EQ(run({"tulmo-core", "--mf-decode", (dir / "in.wav").string(),
                   (dir / "none" / "out.bin").string()}),
              kMfExitFailed);
    EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(MfChild, DecodesWhatTheBuiltInStageRefuses) {
    TestDir dir;
    fs::path opus = dir / "a.opus";
    ASSERT_TRUE(testing::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.5", "-ac",
                                 "2", "-c:a", "libopus", opus.string()}));
    auto a = mf_decode_file(opus);
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_EQ(a->sample_rate, 48000u);
    EXPECT_EQ(a->channels, 2u);
    EXPECT_NEAR(static_cast<double>(a->frames()), 24000.0, 1000.0);

    const DecodedAudio twelve = testing::constant_audio(48000, 12, 100);
    ASSERT_TRUE(write_wav_file(twelve, dir / "twelve.wav"));
    auto r = mf_decode_file(dir / "twelve.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "desteklenmeyen ses düzeni: 48000 Hz, 12 kanal (en çok 384000 Hz, 8 kanal)");

    // 120001 frames at 100 Hz last 1200.01 seconds, one frame more than 20 minutes.
    const DecodedAudio longer = testing::constant_audio(100, 1, 120001);
    ASSERT_TRUE(write_wav_file(longer, dir / "long.wav"));
    r = mf_decode_file(dir / "long.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "ses çok uzun (en çok 20 dakika)");
}

TEST(MfChild, ReadsNoOtherFileThanItsInput) {
    TestDir dir;
    fs::path other = dir / "other.mp3";
    // The file named by the playlist exists and is valid audio, so a refusal below cannot be
    // blamed on a missing target.
    ASSERT_TRUE(testing::ffmpeg(
        {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", other.string()}));
    // A playlist naming another file: the decoder must not follow it.
    std::string list =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + other.string() + "\n#EXT-X-ENDLIST\n";
    testing::write_bytes(dir / "list.m3u8", std::vector<unsigned char>(list.begin(), list.end()));
    auto r = mf_decode_file(dir / "list.m3u8");
    EXPECT_FALSE(r) << "decoded " << r->frames() << " frames of another file";
}

}  // namespace
}  // namespace tulmo::engine
