/*
 * Runs export_audio on small generated WAV files and checks both the returned error text and what
 * is left on disk. The tests follow the order of an export: the extension check, then failures
 * before a format's branch starts, which leave an existing destination untouched, then failures
 * inside a branch, which remove it. Each test works in its own TestDir. Error messages are
 * compared as literal text, in full or by prefix, so rewording one in the engine breaks a test
 * here.
 */
#include "engine/export.h"

#include <gtest/gtest.h>

#include "engine/testing/decode_fixtures.h"
#include "engine/wav.h"

namespace tulmo::engine {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;
using testing::write_sine_wav;

TEST(Export, ExtensionMustMatchTheFormat) {
    TestDir dir;
    fs::path src = write_sine_wav(dir, "src.wav", 44100, 2, 4410);
    // Case is ignored and only the last suffix counts: "a.FLAC" passes, while "a.mp3.tmp" is
    // refused for ending in .tmp. A bare ".wav" is a file name without an extension, so it is
    // refused even for WAV.
    struct Case {
        const char* dest;
        ExportFormat format;
        const char* error;  // null: accepted
    } cases[] = {
        {"a.FLAC", ExportFormat::flac, nullptr},
        {"a.Mp3", ExportFormat::mp3, nullptr},
        {"a.ogg", ExportFormat::mp3, "hedef dosyanın uzantısı .mp3 olmalı"},
        {".wav", ExportFormat::wav, "hedef dosyanın uzantısı .wav olmalı"},
        {"a.mp3.tmp", ExportFormat::mp3, "hedef dosyanın uzantısı .mp3 olmalı"},
        {"a.", ExportFormat::m4a, "hedef dosyanın uzantısı .m4a olmalı"},
        {"noext", ExportFormat::ogg, "hedef dosyanın uzantısı .ogg olmalı"},
        {"a.fla", ExportFormat::flac, "hedef dosyanın uzantısı .flac olmalı"},
    };
    for (const auto& c : cases) {
        fs::path dest = dir / c.dest;
        auto r = export_audio(src, dest, c.format, 128);
        if (!c.error) {
            ASSERT_TRUE(r) << c.dest << ": " << r.error().text();
            // On success the result holds the size in bytes of the finished file.
            EXPECT_EQ(*r, fs::file_size(dest));
        } else {
            ASSERT_FALSE(r) << c.dest;
            EXPECT_EQ(r.error().text(), c.error);
            EXPECT_FALSE(fs::exists(dest)) << c.dest;
        }
    }
    // The extension is checked before anything is read.
    auto r = export_audio(dir / "missing.wav", dir / "x.ogg", ExportFormat::wav, 0);
    EXPECT_EQ(r.error().text(), "hedef dosyanın uzantısı .wav olmalı");
}

TEST(Export, FailuresBeforeTheBranchLeaveTheDestinationAlone) {
    TestDir dir;
    fs::path src = write_sine_wav(dir, "src.wav", 44100, 2, 4410);
    fs::path dest = dir / "keep.flac";
    testing::write_bytes(dest, {'o', 'l', 'd'});

    // The source cannot be decoded.
    testing::write_bytes(dir / "bad.wav", std::vector<unsigned char>(4096, 0x5A));
    auto r = export_audio(dir / "bad.wav", dest, ExportFormat::flac, 0);
    ASSERT_FALSE(r);
    // Only the start is compared, because the rest of the message comes from the decoder.
    EXPECT_TRUE(r.error().text().starts_with("kaynak açılamadı: " + (dir / "bad.wav").string() +
                                             ": çözülemedi: "))
        << r.error().text();
    EXPECT_EQ(testing::read_bytes(dest), (std::vector<unsigned char>{'o', 'l', 'd'}));

    // A destination that is the source itself, under any of its names.
    fs::create_hard_link(src, dir / "link.wav");
    // The directory has to exist for the "sub/.." spelling below to resolve to the source.
    fs::create_directories(dir / "sub");
    // Comparing path strings would catch only the first of these; the hard link and the detour
    // through "sub" need a check on file identity. The message quotes the path as the caller
    // spelled it.
    for (fs::path d : {src, dir / "link.wav", dir / "sub" / ".." / "src.wav"}) {
        auto same = export_audio(src, d, ExportFormat::wav, 0);
        ASSERT_FALSE(same) << d;
        EXPECT_EQ(same.error().text(), "hedef dosya kaynak dosyanın kendisi olamaz: " + d.string());
    }
    auto back = testing::probe(src);
    ASSERT_TRUE(back);
    // A 44-byte header plus 4410 stereo frames of 4 bytes, 17684 in all: no refused export
    // truncated the source.
    EXPECT_EQ(fs::file_size(src), 44u + 4 * 4410u);
}

TEST(Export, FailureInsideABranchDeletesTheDestination) {
    TestDir dir;
    // libvorbis has no 320 kbps mode for 8000 Hz mono.
    fs::path src = write_sine_wav(dir, "low.wav", 8000, 1, 8000);
    fs::path dest = dir / "out.ogg";
    // The old content shows that a failed branch removes even a file that was there before the
    // export.
    testing::write_bytes(dest, {'o', 'l', 'd'});
    auto r = export_audio(src, dest, ExportFormat::ogg, 320);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Library error: libvorbisenc error calling vorbis_encode_setup_managed: OV_EIMPL: "
              "not implemented. Maybe try other parameters?");
    EXPECT_FALSE(fs::exists(dest));

    // An MP3 bit rate the encoder refuses, after the file was created.
    fs::path mp3 = dir / "out.mp3";
    // 150 lies between the standard MP3 rates 128 and 160.
    r = export_audio(write_sine_wav(dir, "s.wav", 48000, 2, 4800), mp3, ExportFormat::mp3, 150);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with(
        "kodlayıcı bu ayarlarla MP3 kodlayamıyor (150 kbps, 48000 Hz): "));
    EXPECT_FALSE(fs::exists(mp3));
}

}  // namespace
}  // namespace tulmo::engine
