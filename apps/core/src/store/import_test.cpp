/*
 * Runs the adoption pass and the start-up sequence against a real library file in a temporary data
 * folder. Tests put files and rows in place through sound_at or add_sound_row, run the pass, and
 * then compare the report with the rows, the files on disk and the text of core.log. The start-up
 * tests first drop the fixture's own library, because open_library_at_startup opens the same
 * library.db itself.
 */
#include "store/import.h"

#include <gtest/gtest.h>

#include "base/log.h"

#include "store/blake3.h"
#include "store/sounds.h"
#include "store/startup.h"
#include "store/testing/library_testing.h"
#include "store/trash.h"

namespace fs = std::filesystem;

namespace tulmo::core {
namespace {

using testing::add_sound_row;
using testing::query_int;
using testing::query_text;
using testing::read_file;
using testing::write_file;

struct AdoptFixture : ::testing::Test {
    // Declared first: store is computed from it, and members are destroyed in reverse, so the
    // library closes before the scope ends.
    testing::DataDirScope scope;
    Library lib;
    fs::path store = scope.data() / "sounds";

    void SetUp() override {
        // The log handle is reset before and after each test, so that one test's log file is not
        // carried into the next.
        base::reset_log_handle();
        auto l = open_library(scope.data() / "library.db");
        ASSERT_TRUE(l) << l.error().text();
        lib = std::move(*l);
    }
    void TearDown() override { base::reset_log_handle(); }

    std::string log() { return read_file(scope.data() / "core.log"); }

    std::int64_t sound_at(const fs::path& path, const std::string& content,
                          std::string name = "s") {
        write_file(path, content);
        // The row starts out matching its file in hash and size; tests that need a mismatch change
        // the row or the file afterwards.
        return add_sound_row(lib, path.string(), name, *hash_file_blake3(path),
                             static_cast<std::int64_t>(content.size()));
    }
};

TEST_F(AdoptFixture, OutsideFilesAreCopiedAndTheirRowsPointIntoTheStore) {
    const fs::path music = scope.data() / "Müzik";
    auto a = sound_at(music / "a.MP3", "aaaa");
    // Spoils hash and size on purpose: the pass must write what it finds in the file, not carry
    // the row's values over.
    ASSERT_TRUE(
        execute(lib.db(), "UPDATE sounds SET hash = 'stale', file_size = 1 WHERE id = ?1", {a}));
    auto r = adopt_files_into_store(lib);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->copied, 1);
    EXPECT_EQ(r->rescued, 0);
    EXPECT_TRUE(r->missing.empty());
    auto s = **get_sound(lib, a);
    const std::string h = *hash_file_blake3(music / "a.MP3");
    // The stored name is the first 16 characters of the hash plus the extension in lower case, so
    // a.MP3 ends in .mp3. The folder is compared in canonical form because the pass writes
    // canonical paths.
    EXPECT_EQ(s.path, fs::canonical(store).string() + "/" + h.substr(0, 16) + ".mp3");
    EXPECT_EQ(query_text(lib, "SELECT hash FROM sounds"), h);
    // The four bytes of "aaaa", in place of the 1 set above.
    EXPECT_EQ(s.file_size, 4);
    // Adoption copies, so the user's own file stays where it was.
    EXPECT_TRUE(fs::exists(music / "a.MP3"));

    // A second pass has nothing to do.
    auto again = adopt_files_into_store(lib);
    ASSERT_TRUE(again);
    // The sum is 0 only if all three counts are 0, as none can be negative.
    EXPECT_EQ(again->copied + again->rescued + static_cast<std::int64_t>(again->missing.size()), 0);
}

TEST_F(AdoptFixture, EqualContentOutsideTheStoreGetsAFileForEachSound) {
    auto a = sound_at(scope.data() / "x" / "a.wav", "same");
    auto b = sound_at(scope.data() / "y" / "b.wav", "same");
    auto r = adopt_files_into_store(lib);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->copied, 2);
    auto pa = (*get_sound(lib, a))->path;
    auto pb = (*get_sound(lib, b))->path;
    EXPECT_NE(pa, pb);
    // Both contents hash alike, so both sounds want the same name. The first one, a, already owns
    // it when b comes, and b gets the suffix. substr(16) skips the shared hash part.
    EXPECT_EQ(fs::path(pb).filename().string().substr(16), "-2.wav");
    // The path belongs to a: foreign when b asks, its own when a asks.
    EXPECT_TRUE(path_used_by_other_sound(lib, b, pa));
    EXPECT_FALSE(path_used_by_other_sound(lib, a, pa));
    // No such file and no such row, so nobody uses it.
    EXPECT_FALSE(path_used_by_other_sound(lib, a, store / "nothing.wav"));
}

TEST_F(AdoptFixture, DeletedFilesAreRescuedFromTheTrashOrReportedMissing) {
    auto a = sound_at(scope.data() / "gone" / "a.wav", "rescue me", "Alkış");
    auto b = sound_at(scope.data() / "gone" / "b.wav", "changed", "b");
    // The third row, hence id 3 in the report line below; the quotes in its name test the escaping
    // there.
    add_sound_row(lib, "/nowhere/c.wav", "Kayıp \"ses\"", std::string(64, '0'), 3);
    const fs::path trash = scope.xdg() / "Trash" / "files";
    fs::create_directories(trash);
    // Moved with its content intact, so size and hash still match the row of a.
    fs::rename(scope.data() / "gone" / "a.wav", trash / "a.wav");
    fs::remove(scope.data() / "gone" / "b.wav");
    write_file(trash / "b.wav", "changed but longer");  // other size: not the same file

    auto r = adopt_files_into_store(lib);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->rescued, 1);
    EXPECT_EQ(r->copied, 0);
    // Missing sounds do not stop the pass; they are collected in row order, b before the third
    // sound.
    ASSERT_EQ(r->missing.size(), 2u);
    EXPECT_EQ(r->missing[0], (std::pair<std::int64_t, std::string>{b, "b"}));
    EXPECT_EQ(r->missing[1].second, "Kayıp \"ses\"");
    EXPECT_TRUE(path_in_folder(store, (*get_sound(lib, a))->path));
    // A rescue copies out of the trash and leaves the trashed file in place.
    EXPECT_TRUE(fs::exists(trash / "a.wav"));
    EXPECT_NE(
        log().find("kütüphane: #" + std::to_string(a) + " Geri Dönüşüm Kutusu'ndan kurtarıldı"),
        std::string::npos);
    EXPECT_EQ(*adopt_report_line(*r), "ses deposu: 0 kopyalandı, 1 kurtarıldı, 2 bulunamadı [(" +
                                          std::to_string(b) +
                                          ", \"b\"), (3, \"Kayıp \\\"ses\\\"\")]");
}

TEST_F(AdoptFixture, AnErrorStopsThePassAndKeepsWhatWasDone) {
    auto a = sound_at(scope.data() / "a.wav", "a");
    // A directory exists, so it gets past the existence check and fails only when it is hashed.
    fs::create_directories(scope.data() / "folder.wav");
    add_sound_row(lib, (scope.data() / "folder.wav").string(), "f");
    auto c = sound_at(scope.data() / "c.wav", "c");
    auto r = adopt_files_into_store(lib);
    ASSERT_FALSE(r);
    // The error names the path that could not be read, which tells which sound stopped the pass.
    EXPECT_EQ(r.error().message(), "okunamadı: " + (scope.data() / "folder.wav").string());
    // Each row is updated on its own, so a keeps its new place, while c, with a higher id than the
    // failing row, is not reached.
    EXPECT_TRUE(path_in_folder(store, (*get_sound(lib, a))->path));
    EXPECT_EQ((*get_sound(lib, c))->path, (scope.data() / "c.wav").string());
}

TEST_F(AdoptFixture, AMemoryLibraryHasNothingToAdopt) {
    auto mem = testing::memory_library();
    // This path would count as missing if rows were looked at; the empty report shows that the
    // pass returns before reading them, for want of a store folder.
    add_sound_row(mem, "/x.wav");
    auto r = adopt_files_into_store(mem);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->missing.empty());
    EXPECT_EQ(r->copied, 0);
}

TEST_F(AdoptFixture, StartUpLogsTheStoreAndTrashLinesOnlyWhenDue) {
    // Nothing to adopt or prune: neither line.
    lib = Library();
    auto quiet = open_library_at_startup(scope.data());
    ASSERT_TRUE(quiet) << quiet.error().text();
    EXPECT_EQ(log().find("ses deposu"), std::string::npos);
    EXPECT_EQ(log().find("çöp kutusu"), std::string::npos);

    add_sound_row(*quiet, "/nowhere/a.wav", "Alkış", std::string(64, '0'), 3);
    // A deletion time of 0 is the epoch, far enough back for the start-up to prune the row.
    ASSERT_TRUE(execute(quiet->db(),
                        "INSERT INTO trash (id, name, path, deleted_ms, row) VALUES (9, 'x', "
                        "'/none', 0, '{}')"));
    // Assigning an error destroys the library held in quiet, which closes it before the next start
    // opens the same file.
    quiet = std::unexpected(Error("closed"));
    auto busy = open_library_at_startup(scope.data());
    ASSERT_TRUE(busy) << busy.error().text();
    EXPECT_NE(
        log().find(" ses deposu: 0 kopyalandı, 0 kurtarıldı, 1 bulunamadı [(1, \"Alkış\")]\n"),
        std::string::npos)
        << log();
    EXPECT_NE(log().find(" çöp kutusu: 1 eski ses kalıcı silindi\n"), std::string::npos);
    EXPECT_EQ(query_int(*busy, "SELECT COUNT(*) FROM trash"), 0);
}

// What a core killed during a restore, a merge or an export left goes at the
// next start; nothing else in those folders does.
TEST_F(AdoptFixture, StartUpRemovesWhatAKilledCoreLeft) {
    lib = Library();
    // The staging folders get a subfolder, so removing them has to work on whole trees.
    for (const char* dir : {"restore-staging/sounds", "merge-staging/sounds", "backups"}) {
        fs::create_directories(scope.data() / dir);
    }
    testing::write_file(scope.data() / "restore-staging" / "library.db", "x");
    testing::write_file(scope.data() / "merge-staging" / "sounds" / "a.wav", "x");
    testing::write_file(scope.data() / "backups" / "snapshot-1700000000000-00ff00ff00ff00ff.db",
                        "x");
    // Lies beside the snapshot but has another kind of name, so it shows that the backups folder
    // is not simply emptied.
    testing::write_file(scope.data() / "backups" / "otomatik-1700000000000.tulmo", "x");
    auto ok = open_library_at_startup(scope.data());
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_FALSE(fs::exists(scope.data() / "restore-staging"));
    EXPECT_FALSE(fs::exists(scope.data() / "merge-staging"));
    EXPECT_FALSE(
        fs::exists(scope.data() / "backups" / "snapshot-1700000000000-00ff00ff00ff00ff.db"));
    EXPECT_TRUE(fs::exists(scope.data() / "backups" / "otomatik-1700000000000.tulmo"));
    EXPECT_NE(log().find("yarım kalmış restore-staging klasörü silindi"), std::string::npos);
}

TEST_F(AdoptFixture, StartUpFailsOnlyWhenTheLibraryCannotOpen) {
    lib = Library();
    // The folder does not exist, so library.db cannot be created in it.
    auto bad = open_library_at_startup(scope.data() / "missing-folder");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(),
              "kütüphane açılamadı: " + (scope.data() / "missing-folder" / "library.db").string());

    // A failing adoption is logged and the start goes on.
    {
        // The inner block closes this library before the start-up opens the file again.
        auto l = *open_library(scope.data() / "library.db");
        // A directory as a sound file makes the adoption fail, as in the test of a stopped pass.
        fs::create_directories(scope.data() / "dir.wav");
        add_sound_row(l, (scope.data() / "dir.wav").string());
    }
    auto ok = open_library_at_startup(scope.data());
    // The start still succeeds; the failure shows up in the log alone.
    ASSERT_TRUE(ok);
    EXPECT_NE(log().find(" ses deposu göçü başarısız (sesler eski yerinden çalmaya devam eder): "
                         "okunamadı: "),
              std::string::npos);
}

}  // namespace
}  // namespace tulmo::core
