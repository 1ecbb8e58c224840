/*
 * Exercises the swap against real files and SQLite databases in a temporary data folder. Most
 * fixture tests export a library, change it, stage the archive and swap it in, then compare the
 * data folder with what it held before or with what was exported. Failures come from damaged
 * staging folders or, in builds with test hooks, from a hook that returns an errno at a chosen
 * step. The rollback tests compare paths and content digests, so a lost, altered or stray file
 * shows up as a difference.
 */
#include "store/backup_swap.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/log.h"

#include "store/backup_reader.h"
#include "store/backup_writer.h"
#include "store/categories.h"
#include "store/settings_rows.h"
#include "store/sounds.h"
#include "store/testing/backup_testing.h"

namespace fs = std::filesystem;

namespace tulmo::core {
namespace {

using testing::add_stored_sound;
using testing::pattern_bytes;
using testing::read_file;
using testing::write_file;

// Every file below a folder with the digest of its content; folders as "/".
std::map<std::string, std::string> contents(const fs::path& root) {
    // Keys are paths relative to root, so two snapshots of the same folder compare directly with
    // ==.
    std::map<std::string, std::string> out;
    for (const auto& rel : testing::tree(root)) {
        fs::path p = root / rel;
        out[rel] = fs::is_directory(p) ? "/" : *hash_file_blake3(p);
    }
    return out;
}

// Gives each test its own data folder and the helpers that fill, export and stage it. Members are
// initialized in the order they are declared, so scope must stay first: data and archive are
// derived from it.
struct SwapFixture : ::testing::Test {
    testing::DataDirScope scope;
    fs::path data = scope.data();
    // Lies beside the data folder, not in it, so the archive does not appear in contents(data).
    fs::path archive = scope.data().parent_path() / "backup.tulmo";
    std::vector<testing::StoredSound> sounds;

    SwapFixture() { base::reset_log_handle(); }
    ~SwapFixture() override {
#ifdef TULMO_TEST_HOOKS
        // The hook is a static shared by the whole process and its lambdas capture test locals by
        // reference. Clearing it here also covers a test that returned early from a failed ASSERT.
        swap_testing::set_fault_hook(nullptr);
#endif
        base::reset_log_handle();
    }

    // A library with sounds, categories and settings, exported to `archive`,
    // then changed so that a restore has something to undo.
    void export_then_change() {
        // The library is local to this function, so it is closed on return, as the swap requires.
        Library lib = *open_library(data / "library.db");
        fs::create_directories(*lib.store_folder);
        sounds.push_back(add_stored_sound(lib, "a.wav", pattern_bytes(4000, 1), "bir"));
        sounds.push_back(add_stored_sound(lib, "b.ogg", pattern_bytes(100, 2), "iki"));
        auto cat = *create_category(lib, "Memler", std::nullopt);
        ASSERT_TRUE(create_category(lib, "Alt", cat.id));
        ASSERT_TRUE(set_sound_category(lib, sounds[0].id, cat.id));
        // The exported value is 0.5; the later write of 0.9 must be undone by a restore.
        ASSERT_TRUE(put_setting(lib, "settings", Json{{"mic_volume", 0.5}}));
        {
            auto snap = snapshot_library(lib, data / "backups");
            ASSERT_TRUE(snap);
            ASSERT_TRUE(write_backup_zip(*snap, archive));
        }
        ASSERT_TRUE(put_setting(lib, "settings", Json{{"mic_volume", 0.9}}));
        // The live library now lacks the first sound and its file and has new.wav instead, so a
        // restore must both bring something back and take something away.
        ASSERT_TRUE(execute(lib.db(), "DELETE FROM sounds WHERE id = ?1", {sounds[0].id}));
        fs::remove(sounds[0].path);
        add_stored_sound(lib, "new.wav", "new");
    }

    StagedBackup stage() {
        // Staging lies inside the data folder, which lets the swap move its files by rename within
        // one file system. Tests that compare the live files therefore filter out the
        // restore-staging entries.
        auto staged = stage_backup(archive, data / "restore-staging");
        EXPECT_TRUE(staged) << staged.error().text();
        return *staged;
    }
};

TEST_F(SwapFixture, ExportThenRestoreGivesTheLibraryBack) {
    export_then_change();
    StagedBackup staged = stage();
    auto lib = swap_in_restored_library(staged, data);
    ASSERT_TRUE(lib) << lib.error().error.text();
    auto restored = *list_sounds(*lib);
    ASSERT_EQ(restored.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(restored[i].id, sounds[i].id);
        EXPECT_FALSE(restored[i].missing);
        // The swap stores canonical paths, so the expected folder is made canonical too; the two
        // could differ if the temporary folder were reached through a link.
        EXPECT_EQ(fs::path(restored[i].path).parent_path(), fs::canonical(data / "sounds"));
        EXPECT_EQ(read_file(restored[i].path), sounds[i].bytes);
    }
    EXPECT_EQ(restored[0].name, "bir");
    auto cats = *list_categories(*lib);
    ASSERT_EQ(cats.size(), 2u);
    // The order of the categories is not assumed: the id is taken from whichever of the two is
    // named Memler.
    EXPECT_EQ(restored[0].category_id, cats[1].name == "Memler" ? cats[1].id : cats[0].id);
    EXPECT_EQ(*get_setting(*lib, "settings"), Json({{"mic_volume", 0.5}}));
    // Only the restored store is left: no old folder, no staging, no stray file.
    EXPECT_EQ(fs::exists(data / "restore-staging"), false);
    for (const auto& e : fs::directory_iterator(data))
        EXPECT_FALSE(e.path().filename().string().starts_with("restore-old-")) << e.path();
    // Two files mean that new.wav left with the old store and both exported sounds came in.
    EXPECT_EQ(testing::tree(data / "sounds").size(), 2u);
}

TEST_F(SwapFixture, LayerRowsOutsideTheLayersFolderAreDropped) {
    Library lib = *open_library(data / "library.db");
    fs::create_directories(*lib.store_folder);
    fs::create_directories(data / "layers" / "1");
    write_file(data / "layers" / "1" / "in.wav", "x");
    auto s = add_stored_sound(lib, "a.wav", pattern_bytes(400, 1), "bir");
    // The first two rows lie below the layers folder and must stay. The others must go: an
    // absolute path elsewhere, a path that climbs out through "..", the layers folder itself, and
    // a relative path.
    const std::string rows[] = {
        (data / "layers" / "1" / "in.wav").string(),
        (data / "layers" / "1" / "later.wav").string(),  // inside, not yet there: kept
        "/etc/passwd",
        (data / "layers" / ".." / "library.db").string(),
        (data / "layers").string(),
        "layers/1/in.wav",
    };
    // The position in the array becomes idx, so the surviving rows can be read off as "0,1" at the
    // end.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_TRUE(execute(lib.db(),
                            "INSERT INTO sound_layers (sound_id, idx, kind, path) VALUES "
                            "(?1, ?2, 'file', ?3)",
                            {s.id, static_cast<std::int64_t>(i), rows[i]}));
    }
    {
        auto snap = snapshot_library(lib, data / "backups");
        ASSERT_TRUE(snap);
        ASSERT_TRUE(write_backup_zip(*snap, archive));
    }
    // Assigning an empty Library closes the connection, since the swap must not run while one is
    // open on library.db.
    lib = Library();
    StagedBackup staged = stage();
    auto restored = swap_in_restored_library(staged, data);
    ASSERT_TRUE(restored) << restored.error().error.text();
    auto kept = testing::query_text(*restored, "SELECT group_concat(idx) FROM sound_layers");
    EXPECT_EQ(kept, "0,1");
}

TEST_F(SwapFixture, AStagingFolderWithoutItsDatabaseIsRefusedBeforeAnythingMoves) {
    export_then_change();
    StagedBackup staged = stage();
    fs::remove(staged.dir / "library.db");
    // Taken after the staged database is removed and with the staging folder included, so equality
    // also shows that no restore-old folder was made.
    auto before = contents(data);
    auto lib = swap_in_restored_library(staged, data);
    ASSERT_FALSE(lib);
    EXPECT_EQ(lib.error().error.text(),
              "geri yüklenecek veritabanı yok: " + (staged.dir / "library.db").string());
    EXPECT_FALSE(lib.error().rollback_incomplete());
    EXPECT_EQ(contents(data), before);
}

// Real failures after the moves: a file the staged map names is gone, a row
// is missing, the staged database is too new. Each rolls back.
TEST_F(SwapFixture, FailuresAfterTheMovesRollBack) {
    export_then_change();
    // Plain text stands in for SQLite's log files. It is written after the library was closed, and
    // its digest later shows whether these very files came back.
    write_file(data / "library.db-wal", "old wal");
    write_file(data / "library.db-shm", "old shm");
    // Staged once ahead of the loop to learn the file names that the expected messages contain.
    StagedBackup good = stage();
    struct Case {
        std::string label;
        std::function<void(StagedBackup&)> change;
        std::string expected;
    };
    // The first case expects the path in the live store, because the file is looked for after the
    // sounds folder has moved in. In the second, id 99 borrows the name of a real file, so the
    // path check passes and the missing row is what fails. The third is refused on opening, as
    // schema 20 is above the supported 19.
    std::vector<Case> cases = {
        {"staged file gone",
         [&](StagedBackup& s) { fs::remove(s.dir / "sounds" / s.files.begin()->second); },
         "dosya yok: " + (data / "sounds" / good.files.begin()->second).string() +
             ": No such file or directory"},
        {"row gone", [](StagedBackup& s) { s.files[99] = s.files.begin()->second; },
         "ses bulunamadı: #99"},
        {"database too new",
         [](StagedBackup& s) {
             sqlite3* raw = nullptr;
             ASSERT_EQ(sqlite3_open((s.dir / "library.db").c_str(), &raw), SQLITE_OK);
             Connection c(raw);
             ASSERT_TRUE(execute(raw, "PRAGMA user_version = 20"));
         },
         "kütüphane daha yeni bir Tulmo sürümüyle oluşturulmuş (şema 20 > 19)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        StagedBackup staged = stage();
        c.change(staged);
        auto live = contents(data);
        live.erase("restore-staging");
        std::erase_if(live, [](auto& kv) { return kv.first.starts_with("restore-staging/"); });
        // The staged files come back; the staged database may have been
        // opened meanwhile, which is harmless (staging is redone each time).
        auto staged_before = testing::tree(staged.dir);
        auto lib = swap_in_restored_library(staged, data);
        ASSERT_FALSE(lib);
        EXPECT_EQ(lib.error().error.text(), c.expected);
        EXPECT_FALSE(lib.error().rollback_incomplete());
        auto after = contents(data);
        std::erase_if(after, [](auto& kv) { return kv.first.starts_with("restore-staging"); });
        // Equality also shows that the restore-old folder is gone and that library.db-wal holds
        // the old text again, not a log left by the restored database.
        EXPECT_EQ(after, live);
        EXPECT_EQ(testing::tree(staged.dir), staged_before);
    }
}

#ifdef TULMO_TEST_HOOKS

// A failure injected at every step, in turn, leaves the live library and the
// staging folder exactly as they were.
TEST_F(SwapFixture, AFailureAtEachStepRollsBack) {
    export_then_change();
    write_file(data / "library.db-wal", "old wal");
    write_file(data / "library.db-shm", "old shm");
    StagedBackup first = stage();
    const fs::path st = first.dir;
    // kind and path are matched against the hook's arguments. An empty expected text marks the
    // moves aside, whose target has a time-stamped folder name that cannot be known beforehand.
    struct Step {
        std::string kind;
        fs::path path;
        std::string expected;
    };
    auto moved = [](const fs::path& from, const fs::path& to) {
        return fmt::format("taşınamadı: {} → {}: Permission denied", from.string(), to.string());
    };
    std::vector<Step> steps;
    for (const char* n : {"library.db", "library.db-wal", "library.db-shm", "sounds"})
        steps.push_back({"move", data / n, ""});
    steps.push_back({"move", st / "library.db", moved(st / "library.db", data / "library.db")});
    steps.push_back({"move", st / "sounds", moved(st / "sounds", data / "sounds")});
    steps.push_back(
        {"open", data / "library.db",
         "kütüphane açılamadı: " + (data / "library.db").string() + ": Permission denied"});
    // Takes the last entry, sound 2, so the failure comes when sound 1 has already been pointed at
    // its new file.
    steps.push_back({"set_path", data / "sounds" / first.files.rbegin()->second,
                     "ses bulunamadı: #2: Permission denied"});
    for (const auto& step : steps) {
        SCOPED_TRACE(step.kind + " " + step.path.string());
        StagedBackup staged = stage();
        auto live = contents(data);
        std::erase_if(live, [](auto& kv) { return kv.first.starts_with("restore-staging"); });
        // The staged files come back; the staged database may have been
        // opened meanwhile, which is harmless (staging is redone each time).
        auto staged_before = testing::tree(staged.dir);
        // Both kind and path must match, so one step fails per round. No entry has the kind
        // "rollback", which lets the moves back run undisturbed.
        swap_testing::set_fault_hook([&](std::string_view kind, const fs::path& p) {
            return kind == step.kind && p == step.path ? EACCES : 0;
        });
        auto lib = swap_in_restored_library(staged, data);
        swap_testing::set_fault_hook(nullptr);
        ASSERT_FALSE(lib);
        if (step.expected.empty()) {
            // Compares the start up to the source path, leaving out the time-stamped target.
            EXPECT_TRUE(
                lib.error().error.message().starts_with("taşınamadı: " + step.path.string()))
                << lib.error().error.text();
        } else {
            EXPECT_EQ(lib.error().error.text(), step.expected);
        }
        EXPECT_FALSE(lib.error().rollback_incomplete());
        auto after = contents(data);
        std::erase_if(after, [](auto& kv) { return kv.first.starts_with("restore-staging"); });
        EXPECT_EQ(after, live);
        EXPECT_EQ(testing::tree(staged.dir), staged_before);
    }
    // Afterwards the same staging still swaps in.
    StagedBackup staged = stage();
    auto lib = swap_in_restored_library(staged, data);
    ASSERT_TRUE(lib) << lib.error().error.text();
    EXPECT_EQ(list_sounds(*lib)->size(), 2u);
}

TEST_F(SwapFixture, AStagedDatabaseThatVanishesDuringTheSwapIsNoRestore) {
    export_then_change();
    StagedBackup staged = stage();
    auto live = contents(data);
    std::erase_if(live, [](auto& kv) { return kv.first.starts_with("restore-staging"); });
    // The hook is used for its side effect and injects no error. It deletes the staged database
    // just before the live sounds move aside, which is after the check at the start of the swap
    // and before the one that precedes the moves in.
    swap_testing::set_fault_hook([&](std::string_view kind, const fs::path& p) {
        if (kind == "move" && p == data / "sounds") fs::remove(staged.dir / "library.db");
        return 0;
    });
    auto lib = swap_in_restored_library(staged, data);
    ASSERT_FALSE(lib);
    EXPECT_EQ(lib.error().error.text(),
              "geri yüklenecek veritabanı yok: " + (staged.dir / "library.db").string());
    // The database and the sounds had both been moved aside when the second check failed, so
    // equality here means the rollback returned them.
    auto after = contents(data);
    std::erase_if(after, [](auto& kv) { return kv.first.starts_with("restore-staging"); });
    EXPECT_EQ(after, live);
}

TEST_F(SwapFixture, AnIncompleteRollbackKeepsTheOldFolderAndSaysWhere) {
    export_then_change();
    StagedBackup staged = stage();
    std::string old_sounds = read_file(data / "sounds" / "new.wav");
    // EIO at the first sound starts the rollback. The staged sounds go back first, and their path
    // has the data folder as parent, so the hook lets them pass; the staged database follows. Then
    // the old sounds meet EBUSY and stay in the restore-old folder.
    swap_testing::set_fault_hook([&](std::string_view kind, const fs::path& p) {
        if (kind == "set_path") return EIO;
        // The live store cannot go back from the old folder.
        if (kind == "rollback" && p.filename() == "sounds" &&
            p.parent_path().filename().string().starts_with("restore-old-"))
            return EBUSY;
        return 0;
    });
    auto lib = swap_in_restored_library(staged, data);
    ASSERT_FALSE(lib);
    ASSERT_TRUE(lib.error().rollback_incomplete());
    fs::path old = *lib.error().old_folder;
    EXPECT_EQ(old.parent_path(), data);
    // The text lists the rollback message first, then the error that started it, then the system's
    // text for that error.
    EXPECT_EQ(lib.error().error.text(),
              fmt::format("geri alma tamamlanamadı; eski kütüphanen silinmedi, şurada duruyor: {}: "
                          "ses bulunamadı: #1: Input/output error",
                          old.string()));
    EXPECT_EQ(read_file(old / "sounds" / "new.wav"), old_sounds);
    // The old database is moved back after the sounds have failed, so its presence shows that the
    // rollback goes on past a stuck item.
    EXPECT_TRUE(fs::exists(data / "library.db"));
    std::string log = read_file(data / "core.log");
    EXPECT_NE(log.find("geri yükleme: geri alma tamamlanamadı, eski kütüphane korunuyor: " +
                       old.string() + "\n"),
              std::string::npos)
        << log;
    // The line break directly after the first entry shows that the sounds folder was the one item
    // left behind; a second would follow after "; ".
    EXPECT_NE(
        log.find(fmt::format("geri yükleme: geri alınamayanlar: {} → {}: Device or resource busy\n",
                             (old / "sounds").string(), (data / "sounds").string())),
        std::string::npos)
        << log;
}

#endif

TEST(MoveIfPresent, AbsentSourcesAreSkippedAndMovesRecorded) {
    testing::TempDir dir;
    MoveRecord record;
    EXPECT_TRUE(move_if_present(dir / "none", dir / "x", record));
    EXPECT_TRUE(record.empty());
    write_file(dir / "a", "a");
    ASSERT_TRUE(move_if_present(dir / "a", dir / "b", record));
    EXPECT_EQ(record, (MoveRecord{{dir / "a", dir / "b"}}));
    write_file(dir / "c", "c");
    // The folder "no" does not exist, so the rename itself fails although the source is present.
    auto r = move_if_present(dir / "c", dir / "no" / "c", record);
    ASSERT_FALSE(r);
    // message() holds the two paths alone; the system's reason is kept as a cause and appears in
    // text().
    EXPECT_EQ(r.error().message(), fmt::format("taşınamadı: {} → {}", (dir / "c").string(),
                                               (dir / "no" / "c").string()));
    // Still the one entry from the move of "a": a failed rename adds nothing for a rollback to
    // undo.
    EXPECT_EQ(record.size(), 1u);
}

}  // namespace
}  // namespace tulmo::core
