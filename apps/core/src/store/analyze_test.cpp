// Built once the engine has its decoder (engine/decode.h) and loudness meter
// (engine/loudness.h); until then analysis and import are absent.

#include "store/analyze.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "store/blake3.h"
#include "store/file_ops.h"
#include "store/sounds.h"
#include "store/testing/library_testing.h"

namespace fs = std::filesystem;

namespace tulmo::core {
namespace {

using testing::query_int;

// Makes an audio fixture with sox.
void sox(const std::string& args) {
    // The single quotes that callers put around paths keep blanks in one argument for the shell.
    std::string cmd = "sox -q " + args + " 2>/dev/null";
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

struct AnalyzeFixture : ::testing::Test {
    testing::DataDirScope scope;
    // Initialised from scope, so it has to stay declared after it.
    fs::path in = scope.data() / "in";
    void SetUp() override { fs::create_directories(in); }
};

TEST_F(AnalyzeFixture, AFileIsHashedDecodedAndMeasuredOnce) {
    // A blank, two dots and, below, a "." in the path: the name loses only its last extension, and
    // the stored path is the canonical one.
    sox("-n -r 44100 -c 2 -b 16 '" + (in / "Zil Sesi.tar.wav").string() + "' synth 0.5 sine 440");
    auto r = analyze_sound_file(in / "." / "Zil Sesi.tar.wav");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->path, fs::canonical(in / "Zil Sesi.tar.wav").string());
    EXPECT_EQ(r->name, "Zil Sesi.tar");
    EXPECT_EQ(r->hash, *hash_file_blake3(in / "Zil Sesi.tar.wav"));
    EXPECT_EQ(r->file_size, fs::file_size(in / "Zil Sesi.tar.wav"));
    EXPECT_EQ(r->audio.sample_rate, 44100u);
    EXPECT_EQ(r->audio.channels, 2);
    // Frames, not samples: half a second at 44100 Hz, whatever the channel count.
    EXPECT_EQ(r->audio.frames(), 22050u);
    EXPECT_TRUE(std::isfinite(r->lufs));
    EXPECT_GT(r->true_peak, 0.5);
}

TEST_F(AnalyzeFixture, SilenceEmptinessAndFailures) {
    sox("-n -r 48000 -c 1 '" + (in / "silent.wav").string() + "' trim 0 1");
    auto silent = analyze_sound_file(in / "silent.wav");
    ASSERT_TRUE(silent) << silent.error().text();
    // Digital silence has no finite loudness, yet the analysis succeeds, so users of lufs must
    // expect a value that is not finite.
    EXPECT_FALSE(std::isfinite(silent->lufs));
    EXPECT_EQ(silent->true_peak, 0.0);

    sox("-n -r 48000 -c 1 '" + (in / "empty.wav").string() + "' trim 0 0");
    // Not one frame: refused, by the decoders themselves or by the analysis.
    auto empty = analyze_sound_file(in / "empty.wav");
    ASSERT_FALSE(empty);
    const std::string where = fs::canonical(in / "empty.wav").string();
    EXPECT_TRUE(empty.error().message() == "çözülemedi: " + where ||
                empty.error().message() == "dosyada ses yok: " + where)
        << empty.error().text();

    testing::write_file(in / "notes.wav", "this is no sound file at all");
    auto junk = analyze_sound_file(in / "notes.wav");
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().message(), "çözülemedi: " + fs::canonical(in / "notes.wav").string());

    auto missing = analyze_sound_file(in / "nope.wav");
    ASSERT_FALSE(missing);
    // A missing file has no canonical form, so the message names the path as it was given.
    EXPECT_EQ(missing.error().message(), "dosya yok: " + (in / "nope.wav").string());
}

// Devices, FIFOs and huge files are refused at once, never read to the end.
TEST_F(AnalyzeFixture, SpecialAndHugeFilesAreRefusedQuickly) {
    const fs::path fifo = in / "pipe.wav";
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here; an
    // analysis that simply opened it would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link has a harmless name, so the refusal must follow from what it points to.
    fs::create_symlink("/dev/zero", in / "zero.wav");
    const fs::path sparse = in / "huge.wav";
    testing::write_file(sparse, "RIFF");
    // Sparse: 4 GiB in size, well over the limit of 1024 MiB, with almost nothing on the disk.
    fs::resize_file(sparse, std::uint64_t{4} << 30);
    const std::string not_regular = base::errno_text(platform::kNotRegularFile);
    const std::pair<fs::path, std::string> cases[] = {
        {fifo, not_regular},
        {"/dev/zero", not_regular},
        {"/dev/urandom", not_regular},
        {in / "zero.wav", not_regular},
        {sparse, "dosya çok büyük (en çok 1024 MiB okunur)"},
    };
    for (const auto& [path, cause] : cases) {
        const auto start = std::chrono::steady_clock::now();
        auto r = analyze_sound_file(path);
        ASSERT_FALSE(r) << path;
        // The bound is what shows that nothing was read to the end; /dev/zero and /dev/urandom
        // have none.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << path;
        ASSERT_FALSE(r.error().causes().empty()) << r.error().text();
        // The innermost cause comes last, behind the message that names the file.
        EXPECT_EQ(r.error().causes().back(), cause) << r.error().text();
        if (cause == not_regular) {
            // Hashing on its own has to refuse these files as well, since it would otherwise block
            // or never finish.
            EXPECT_FALSE(hash_file_blake3(path)) << path;
        }
    }
    // The reader's cap holds for a file whose bytes are really there, too.
    testing::write_file(in / "small.bin", std::string(4096, 'x'));
    // The cap is inclusive: 4096 bytes pass with a cap of 4096 and fail with 1024.
    EXPECT_EQ(read_whole_file(in / "small.bin", 1024).error(), EFBIG);
    EXPECT_EQ(read_whole_file(in / "small.bin", 4096).value().size(), 4096u);
}

TEST_F(AnalyzeFixture, ImportCopiesIntoTheStoreAndFindsKnownFiles) {
    auto lib = *open_library(scope.data() / "library.db");
    sox("-n -r 48000 -c 2 '" + (in / "a.wav").string() + "' synth 0.3 sine 300");
    fs::copy_file(in / "a.wav", in / "copy.wav");

    auto first = import_file_into_library(lib, in / "a.wav");
    ASSERT_TRUE(first) << first.error().text();
    // Audio comes back only with a newly inserted sound, so its presence tells a new import from a
    // known one.
    EXPECT_TRUE(first->second);
    // The row points to the copy in the store, and the user's own file stays where it was.
    EXPECT_TRUE(path_in_folder(scope.data() / "sounds", first->first.path));
    EXPECT_EQ(first->first.name, "a");
    EXPECT_EQ(first->first.duration_ms, 300);
    EXPECT_TRUE(fs::exists(in / "a.wav"));

    // The same content again, from anywhere: the sound that owns the stored
    // file, nothing inserted.
    for (const fs::path& p : {in / "a.wav", in / "copy.wav"}) {
        auto again = import_file_into_library(lib, p);
        ASSERT_TRUE(again) << again.error().text();
        EXPECT_EQ(again->first.id, first->first.id);
        EXPECT_FALSE(again->second);
    }
    // The stored file itself: found without decoding.
    auto stored = import_file_into_library(lib, first->first.path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first.id, first->first.id);
    EXPECT_FALSE(stored->second);
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM sounds"), 1);

    auto missing = import_file_into_library(lib, in / "gone.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "dosya yok: " + (in / "gone.wav").string());
    // A failed import leaves no row behind.
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM sounds"), 1);
}

TEST_F(AnalyzeFixture, AMemoryLibraryKeepsTheAnalysedPath) {
    // This library has no store folder, so the copying step is skipped: the row keeps the path of
    // the user's file, and no sounds folder appears.
    auto lib = testing::memory_library();
    sox("-n -r 48000 -c 1 '" + (in / "m.wav").string() + "' synth 0.2 sine 500");
    auto r = import_file_into_library(lib, in / "m.wav");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->first.path, fs::canonical(in / "m.wav").string());
    EXPECT_FALSE(fs::exists(scope.data() / "sounds"));
}

}  // namespace
}  // namespace tulmo::core
