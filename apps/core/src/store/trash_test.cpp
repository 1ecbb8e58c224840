/*
 * Runs the trash functions against a real library file and real sound files in a data folder of
 * the test's own. The fixture writes files into the store and adds rows for them; the tests then
 * trash, list, restore, purge and prune, and check both the tables and the disk. Some tests edit
 * the trash table directly to create states that the normal calls would not produce, such as
 * damaged rows, old dates or layer paths outside the layers folder. Steps within a test depend on
 * what the earlier ones left behind.
 */
#include "store/trash.h"

#include <gtest/gtest.h>

#include "base/clock.h"

#include "store/layers_rows.h"
#include "store/packs.h"
#include "store/settings_rows.h"
#include "store/sounds.h"
#include "store/testing/library_testing.h"

namespace fs = std::filesystem;

namespace tulmo::core {
namespace {

using testing::add_sound_row;
using testing::query_int;
using testing::query_text;
using testing::write_file;

// A library on disk with its store, in a data folder of the test's own.
struct TrashFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse: lib needs the folder to exist when
    // it opens, and it closes before scope ends.
    testing::DataDirScope scope;
    Library lib = *open_library(scope.data() / "library.db");
    fs::path store = scope.data() / "sounds";

    // A sound whose file lies in the store.
    std::int64_t stored_sound(const std::string& file, std::optional<std::int64_t> id = {}) {
        write_file(store / file, "audio " + file);
        // Purging compares the stored path with its resolved form, so the tests store the resolved
        // one; otherwise a link in the temporary folder's path would make each file look like a
        // linked one.
        auto p = fs::canonical(store / file).string();
        // A chosen id needs its own INSERT. These rows have a duration of 1500, while those from
        // add_sound_row have 1000, as the listing test expects.
        if (id) {
            EXPECT_TRUE(
                execute(lib.db(),
                        "INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, "
                        "source_rate, source_channels, true_peak, added_ms) VALUES (?1, ?2, "
                        "'n', 'h', 1, 1500, 1, 1, 0.5, 1)",
                        {*id, p}));
            return *id;
        }
        return add_sound_row(lib, p, "n");
    }
};

TEST_F(TrashFixture, RetrashingAnIdMovesOlderEntriesBelowZero) {
    for (int round = 0; round < 3; ++round) {
        // The same id with a new file each round. In round 1 the entry for s0 moves from 7 to -1,
        // in round 2 the one for s1 moves from 7 to -2, and s2 keeps 7.
        stored_sound("s" + std::to_string(round) + ".wav", 7);
        ASSERT_TRUE(*move_sound_to_trash(lib, 7));
    }
    // The last six characters of each path are the bare file name, which keeps the expected text
    // free of the temporary folder.
    EXPECT_EQ(query_text(lib,
                         "SELECT group_concat(id || ':' || path, ' ') FROM (SELECT id, "
                         "substr(path, -6) AS path FROM trash ORDER BY id)"),
              "-2:s1.wav -1:s0.wav 7:s2.wav");
    // No live sound has id 7 now, so the call must return before it renumbers or adds anything.
    EXPECT_FALSE(*move_sound_to_trash(lib, 7));
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM trash"), 3);
}

TEST_F(TrashFixture, TheSavedRowKeepsEveryColumnAndTheLayers) {
    auto id = stored_sound("a.wav");
    // Sets a float, a NULL and texts, so that saved_row has to handle different column types.
    ASSERT_TRUE(execute(lib.db(),
                        "UPDATE sounds SET lufs = -14.5, effects = NULL, hotkey = 'F8', "
                        "transcript_words = '[]' WHERE id = ?1",
                        {id}));
    ASSERT_TRUE(replace_sound_layers(
        lib, id, {{0, "output", "/l/o.wav", 0, false}, {1, "mic", "/l/m.wav", -3, true}}));
    // A sound without layers, to show at the end that its saved row has no "_layers" member at
    // all.
    auto plain = stored_sound("b.wav");
    ASSERT_TRUE(*move_sound_to_trash(lib, id));
    ASSERT_TRUE(*move_sound_to_trash(lib, plain));
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM sound_layers"), 0);
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM sounds"), 0);

    auto row =
        *Json::parse(query_text(lib, "SELECT row FROM trash WHERE id = " + std::to_string(id)))
             .get_ptr<Json::object_t*>();
    // This number has to change whenever a column is added to sounds or dropped from it.
    EXPECT_EQ(row.size(), 35u);  // 34 columns and "_layers"
    EXPECT_EQ(row["lufs"], -14.5);
    EXPECT_TRUE(row["effects"].is_null());
    EXPECT_EQ(row["hotkey"], "F8");
    EXPECT_EQ(row["transcript_words"], "[]");
    EXPECT_EQ(row["_layers"].size(), 2u);
    EXPECT_EQ(row["_layers"][1]["gain_db"], -3.0);
    const std::string text =
        query_text(lib, "SELECT row FROM trash WHERE id = " + std::to_string(id));
    // Compact, with the keys in byte order.
    EXPECT_EQ(text, compact_json_text(Json::parse(text)));
    // The underscore sorts before the lower-case letters, so "_layers" comes first.
    EXPECT_EQ(text.substr(0, 12), "{\"_layers\":[");
    EXPECT_EQ(query_text(lib, "SELECT row FROM trash WHERE id = " + std::to_string(plain))
                  .find("_layers"),
              std::string::npos);
}

TEST_F(TrashFixture, ListingReadsDurationAndWhetherTheFileIsThere) {
    auto a = stored_sound("a.wav");
    auto b = stored_sound("b.wav");
    ASSERT_TRUE(*move_sound_to_trash(lib, a));
    ASSERT_TRUE(*move_sound_to_trash(lib, b));
    // Makes a the older entry beyond doubt; both could otherwise carry the same millisecond.
    ASSERT_TRUE(execute(lib.db(), "UPDATE trash SET deleted_ms = 5 WHERE id = ?1", {a}));
    // Removed after the sound was trashed, which shows that restorable reflects the disk at the
    // time of listing.
    fs::remove(store / "b.wav");
    auto list = *list_trash(lib);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, b);
    EXPECT_EQ(list[0].duration_ms, 1000);
    EXPECT_FALSE(list[0].restorable);
    EXPECT_TRUE(list[1].restorable);
    EXPECT_EQ(list[1].deleted_ms, 5);
    // A float, a string, text that is not JSON, a missing member, and a number one above the
    // largest 64-bit integer all read as 0.
    for (const char* row : {"{\"duration_ms\":1500.0}", "{\"duration_ms\":\"1500\"}", "not json",
                            "{}", "{\"duration_ms\":9223372036854775808}"}) {
        ASSERT_TRUE(execute(lib.db(), "UPDATE trash SET row = ?1 WHERE id = ?2", {row, a}));
        EXPECT_EQ(list_trash(lib)->at(1).duration_ms, 0) << row;
    }
    // The path is not part of the JSON form.
    EXPECT_EQ(compact_json_text(trash_list_to_json({list[0]})),
              "[{\"deleted_ms\":" + std::to_string(list[0].deleted_ms) +
                  ",\"duration_ms\":1000,\"id\":" + std::to_string(b) +
                  ",\"name\":\"n\",\"restorable\":false}]");
}

TEST_F(TrashFixture, RestoreGivesTheIdBackOrANewOneAndDropsStaleReferences) {
    ASSERT_TRUE(execute(lib.db(), "INSERT INTO categories (id, name) VALUES (3, 'c')"));
    // The pack must exist as a row, or the restore would drop pack_id as stale.
    CloudPack p;
    p.id = "p1";
    p.name = "pack";
    p.owner_name = "o";
    ASSERT_TRUE(upsert_pack(lib, p));
    auto id = stored_sound("a.wav");
    ASSERT_TRUE(execute(lib.db(),
                        "UPDATE sounds SET hotkey = 'Ctrl+K', category_id = 3, pack_id = 'p1', "
                        "remote_id = 'r1', favorite = 1, volume = 2.5 WHERE id = ?1",
                        {id}));
    // Only the file of the first layer is written; gone.wav never exists, so the restore has to
    // leave that layer out.
    write_file(scope.data() / "layers" / "1-1" / "output.wav", "o");
    ASSERT_TRUE(replace_sound_layers(
        lib, id,
        {{0, "output", (scope.data() / "layers" / "1-1" / "output.wav").string(), -1, false},
         {1, "mic", (scope.data() / "layers" / "1-1" / "gone.wav").string(), 0, true}}));
    ASSERT_TRUE(*move_sound_to_trash(lib, id));
    EXPECT_TRUE(is_pack_sound_skipped(lib, "p1", "r1"));

    // Meanwhile: the hotkey is taken, the category is gone, the id is reused.
    auto other = stored_sound("b.wav", id);
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET hotkey = 'Ctrl+K' WHERE id = ?1", {other}));
    ASSERT_TRUE(execute(lib.db(), "DELETE FROM categories WHERE id = 3"));

    auto restored = restore_trash_entry(lib, id);
    ASSERT_TRUE(restored) << restored.error().text();
    EXPECT_NE(*restored, id);
    auto s = **get_sound(lib, *restored);
    EXPECT_FALSE(s.hotkey);
    EXPECT_FALSE(s.category_id);
    // The pack is still there, so this reference survives while the hotkey and the category do
    // not.
    EXPECT_EQ(s.pack_id, "p1");
    EXPECT_TRUE(s.favorite);
    EXPECT_EQ(s.volume, 2.5);
    EXPECT_EQ(s.layers, 1);  // the layer whose file is gone is left out
    EXPECT_EQ(get_sound_layers(lib, *restored)->at(0).gain_db, -1.0);
    // Restoring a pack sound also withdraws the skip that trashing it had recorded.
    EXPECT_FALSE(is_pack_sound_skipped(lib, "p1", "r1"));
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM trash"), 0);

    // A free id comes back unchanged.
    ASSERT_TRUE(*move_sound_to_trash(lib, other));
    auto again = restore_trash_entry(lib, other);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, other);
    // The hotkey comes back this time because its only holder was the trashed sound itself.
    EXPECT_EQ((*get_sound(lib, other))->hotkey, "Ctrl+K");
}

TEST_F(TrashFixture, RestoreFollowsTheCurrentColumns) {
    auto id = stored_sound("a.wav");
    ASSERT_TRUE(*move_sound_to_trash(lib, id));
    // A row saved by an older schema: no "looped", and a column since dropped.
    auto row = Json::parse(query_text(lib, "SELECT row FROM trash"));
    row.erase("looped");
    row["dropped_column"] = 1;
    // The quotes check that the value survives both the JSON text and the INSERT.
    row["name"] = "old \"name\"";
    ASSERT_TRUE(execute(lib.db(), "UPDATE trash SET row = ?1", {compact_json_text(row)}));
    ASSERT_TRUE(restore_trash_entry(lib, id));
    auto s = **get_sound(lib, id);
    // With no saved member, looped takes the default of its column.
    EXPECT_FALSE(s.looped);
    EXPECT_EQ(s.name, "old \"name\"");
}

TEST_F(TrashFixture, RestoreRefusals) {
    EXPECT_EQ(restore_trash_entry(lib, 1).error().text(), "çöp kutusunda böyle bir ses yok");
    auto a = stored_sound("a.wav");
    ASSERT_TRUE(*move_sound_to_trash(lib, a));
    // Another sound now uses the file (in other letters: the lookup folds case).
    auto p = query_text(lib, "SELECT path FROM trash");
    add_sound_row(lib, p);
    EXPECT_EQ(restore_trash_entry(lib, a).error().text(), "bu ses zaten kütüphanede");
    // Clears the path clash so that the next attempt gets as far as parsing the row.
    ASSERT_TRUE(execute(lib.db(), "DELETE FROM sounds"));
    // Valid JSON but not an object, which a restore must refuse.
    ASSERT_TRUE(execute(lib.db(), "UPDATE trash SET row = '[1]'"));
    EXPECT_FALSE(restore_trash_entry(lib, a));
    fs::remove(p);
    // The row is still [1], yet the message is about the file, because the file is checked before
    // the row is parsed.
    EXPECT_EQ(restore_trash_entry(lib, a).error().text(),
              "sesin dosyası artık yok, geri yüklenemez");
    // Something exists at the path again, but a folder does not count as the sound's file.
    fs::create_directories(p);
    EXPECT_EQ(restore_trash_entry(lib, a).error().text(),
              "sesin dosyası artık yok, geri yüklenemez");
    // None of the refusals may use up the entry.
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM trash"), 1);
}

TEST_F(TrashFixture, PurgeDeletesAStoreFileOnlyWhenNothingUsesIt) {
    auto own = stored_sound("own.wav");
    auto shared_live = stored_sound("live.wav");
    auto shared_trash = stored_sound("twice.wav");
    ASSERT_TRUE(*move_sound_to_trash(lib, own));
    ASSERT_TRUE(*move_sound_to_trash(lib, shared_trash));
    // A live sound and a second trash entry using the same files.
    auto live_path =
        query_text(lib, "SELECT path FROM sounds WHERE id = " + std::to_string(shared_live));
    ASSERT_TRUE(*move_sound_to_trash(lib, shared_live));
    // The path now belongs to a trash entry and, under a new row, to a live sound.
    add_sound_row(lib, live_path);
    auto twice_path =
        query_text(lib, "SELECT path FROM trash WHERE id = " + std::to_string(shared_trash));
    // A second entry for the same file, added by hand with an id that no other row has.
    ASSERT_TRUE(execute(lib.db(),
                        "INSERT INTO trash (id, name, path, deleted_ms, row) VALUES (-9, 'x', ?1, "
                        "1, '{}')",
                        {twice_path}));

    EXPECT_TRUE(*purge_trash_entry(lib, own));
    EXPECT_FALSE(fs::exists(store / "own.wav"));
    EXPECT_TRUE(*purge_trash_entry(lib, shared_live));
    EXPECT_TRUE(fs::exists(store / "live.wav"));
    // The first of two entries goes, and the file stays for the other one.
    EXPECT_TRUE(*purge_trash_entry(lib, shared_trash));
    EXPECT_TRUE(fs::exists(store / "twice.wav"));
    // With its last user purged, the file goes too.
    EXPECT_TRUE(*purge_trash_entry(lib, -9));
    EXPECT_FALSE(fs::exists(store / "twice.wav"));
    // Purging an entry twice is not an error; the second call reports that there was nothing to
    // purge.
    EXPECT_FALSE(*purge_trash_entry(lib, -9));
}

TEST_F(TrashFixture, PurgeNeverDeletesOutsideTheStoreOrTheLayersFolder) {
    // A file outside the store, one reached through a link into the store's
    // name space, and layers pointing anywhere.
    write_file(scope.data() / "music" / "outside.wav", "x");
    write_file(scope.data() / "Sounds" / "case.wav", "x");  // another folder on Linux
    fs::create_directories(store);
    // The store file behind the link in entry 3; no row names it directly.
    write_file(store / "target.wav", "x");
    fs::create_symlink(store / "target.wav", scope.data() / "music" / "link.wav");
    write_file(scope.data() / "layers" / "3-1" / "output.wav", "o");
    write_file(scope.data() / "elsewhere" / "mic.wav", "m");
    fs::create_directories(scope.data() / "empty-folder");

    // Inserts an entry directly, since trashing a real sound would not give these path
    // combinations. A null for layers leaves "_layers" out.
    auto entry = [&](std::int64_t id, const fs::path& path, const Json& layers) {
        Json row = Json::object();
        if (!layers.is_null()) row["_layers"] = layers;
        ASSERT_TRUE(execute(lib.db(),
                            "INSERT INTO trash (id, name, path, deleted_ms, row) VALUES (?1, 'x', "
                            "?2, 1, ?3)",
                            {id, path.string(), compact_json_text(row)}));
    };
    entry(1, scope.data() / "music" / "outside.wav", nullptr);
    entry(2, scope.data() / "Sounds" / "case.wav", nullptr);
    entry(
        3, scope.data() / "music" / "link.wav",
        layer_list_to_json(
            {{0, "output", (scope.data() / "layers" / "3-1" / "output.wav").string(), 0, false}}));
    // The sound file of entries 4 and 5 does not exist, so whatever disappears could only be the
    // work of the layer handling.
    entry(4, scope.data() / "music" / "nothing.wav",
          layer_list_to_json(
              {{0, "mic", (scope.data() / "elsewhere" / "mic.wav").string(), 0, false}}));
    // The layer file is missing but its parent folder is real and empty, the one case where an
    // unchecked folder removal would succeed.
    entry(5, scope.data() / "music" / "nothing.wav",
          layer_list_to_json(
              {{0, "mic", (scope.data() / "empty-folder" / "x.wav").string(), 0, false}}));

    for (int id = 1; id <= 5; ++id) EXPECT_TRUE(*purge_trash_entry(lib, id)) << id;
    EXPECT_TRUE(fs::exists(scope.data() / "music" / "outside.wav"));
    EXPECT_TRUE(fs::exists(scope.data() / "Sounds" / "case.wav"));
    // The link outside the store stays; the store file it named had no other
    // user, so it went.
    EXPECT_TRUE(fs::is_symlink(scope.data() / "music" / "link.wav"));
    EXPECT_FALSE(fs::exists(store / "target.wav"));
    EXPECT_FALSE(fs::exists(scope.data() / "layers" / "3-1"));  // file and emptied folder
    // Only the emptied subfolder goes, not the layers folder that held it.
    EXPECT_TRUE(fs::exists(scope.data() / "layers"));
    EXPECT_TRUE(fs::exists(scope.data() / "elsewhere" / "mic.wav"));
    EXPECT_TRUE(fs::exists(scope.data() / "empty-folder"));
}

TEST_F(TrashFixture, PruneByAgeAndCount) {
    // An empty trash is a success with a count of 0.
    EXPECT_EQ(*prune_trash(lib, true), 0);
    const std::int64_t now = base::now_ms();
    // One transaction around the loop saves a separate commit for each of the 250 rows.
    ASSERT_TRUE(execute(lib.db(), "BEGIN"));
    // Entry i is i seconds old, so a smaller id means a newer entry and ids 1 to 200 are the ones
    // to keep.
    for (int i = 1; i <= 250; ++i) {
        ASSERT_TRUE(execute(lib.db(),
                            "INSERT INTO trash (id, name, path, deleted_ms, row) VALUES (?1, 'x', "
                            "'/none', ?2, '{}')",
                            {i, now - 1000 * i}));
    }
    ASSERT_TRUE(execute(lib.db(), "COMMIT"));
    // None of these is old enough to expire by age, so the 50 come from the count limit alone: 250
    // less 200.
    EXPECT_EQ(*prune_trash(lib, false), 50);
    EXPECT_EQ(query_int(lib, "SELECT MAX(id) FROM trash"), 200);

    // Age: just under 30 days stays, just over goes.
    ASSERT_TRUE(execute(lib.db(), "DELETE FROM trash"));
    // Two entries are far below the count limit, so only age decides. The first has a minute to
    // spare because prune_trash reads the clock again, later than now; the second is already 1 ms
    // past the limit.
    ASSERT_TRUE(execute(lib.db(),
                        "INSERT INTO trash (id, name, path, deleted_ms, row) VALUES "
                        "(1, 'x', '/none', ?1, '{}'), (2, 'x', '/none', ?2, '{}')",
                        {now - kTrashMaxAgeMs + 60'000, now - kTrashMaxAgeMs - 1}));
    EXPECT_EQ(*prune_trash(lib, false), 1);
    EXPECT_EQ(query_int(lib, "SELECT id FROM trash"), 1);
    // With all set, the entry that had just survived goes as well.
    EXPECT_EQ(*prune_trash(lib, true), 1);
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM trash"), 0);
}

TEST_F(TrashFixture, TakingOverABackupDatabase) {
    auto a = stored_sound("a.wav");
    auto b = stored_sound("b.wav");
    ASSERT_TRUE(*move_sound_to_trash(lib, a));
    ASSERT_TRUE(clear_trash(lib));
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM trash"), 0);
    ASSERT_TRUE(mark_all_paths_missing(lib));
    auto s = **get_sound(lib, b);
    // The path was replaced in the row only; the sound keeps its id and still loads.
    EXPECT_EQ(s.path, "<yok>" + std::to_string(b));
    // No file has the placeholder name, so the sound is reported as missing.
    EXPECT_TRUE(s.missing);
}

}  // namespace
}  // namespace tulmo::core
