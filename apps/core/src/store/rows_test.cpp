// Settings rows, layer rows and packs.
#include <gtest/gtest.h>

#include "store/layers_rows.h"
#include "store/packs.h"
#include "store/settings_rows.h"
#include "store/testing/library_testing.h"

namespace tulmo::core {
namespace {

using testing::query_int;
using testing::query_text;

TEST(SettingsRows, PutReplacesAndGetReadsJson) {
    auto lib = testing::memory_library();
    // The outer star unwraps the Result, so this says the read succeeded and found no value. A
    // failed read would not get this far.
    EXPECT_FALSE(*get_setting(lib, "ui.lang"));
    ASSERT_TRUE(put_setting(lib, "ui.lang", "tr"));
    ASSERT_TRUE(put_setting(lib, "ui.lang", "en"));
    // The second put must replace the first row, not add another.
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM settings"), 1);
    EXPECT_EQ(**get_setting(lib, "ui.lang"), Json("en"));
    // Keys are compared exactly, so a different case is a different key.
    EXPECT_FALSE(*get_setting(lib, "ui.Lang"));

    // The pairs make an object, while {1.5, nullptr} makes an array because its first element is
    // not a string. The stored text has the keys sorted.
    ASSERT_TRUE(put_setting(lib, "core.settings", Json{{"z", 1}, {"a", {1.5, nullptr}}}));
    EXPECT_EQ(query_text(lib, "SELECT value FROM settings WHERE key = 'core.settings'"),
              "{\"a\":[1.5,null],\"z\":1}");
    ASSERT_TRUE(put_setting(lib, "n", 7));
    EXPECT_TRUE((*get_setting(lib, "n"))->is_number_integer());

    // Stored text that is not one whole JSON value, such as a value with text after it or an empty
    // string, reads as absent and not as an error.
    for (const char* stored : {"not json", "{\"a\":1} x", ""}) {
        ASSERT_TRUE(execute(lib.db(), "UPDATE settings SET value = ?1 WHERE key = 'n'", {stored}));
        EXPECT_FALSE(*get_setting(lib, "n")) << stored;
    }
    // White space around the value is allowed, unlike other trailing text.
    ASSERT_TRUE(execute(lib.db(), "UPDATE settings SET value = ' \n[1] ' WHERE key = 'n'"));
    EXPECT_EQ(**get_setting(lib, "n"), Json::array({1}));
}

TEST(LayerRows, ReplaceReadAndMix) {
    auto lib = testing::memory_library();
    // Given with index 1 first; the read below must return them by index, so the two swap places.
    std::vector<Layer> layers = {{1, "mic", "/l/mic.wav", -3.5, true},
                                 {0, "output", "/l/output.wav", 0, false}};
    ASSERT_TRUE(replace_sound_layers(lib, 7, layers));
    auto read = *get_sound_layers(lib, 7);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], layers[1]);
    EXPECT_EQ(read[1], layers[0]);
    // A sound without layers gives an empty list, not an error.
    EXPECT_TRUE(get_sound_layers(lib, 8)->empty());

    // Both ends of the range, -60 and 12, are allowed.
    EXPECT_TRUE(set_layer_mix_row(lib, 7, 0, -60, true));
    EXPECT_TRUE(set_layer_mix_row(lib, 7, 0, 12, true));  // unchanged mute still counts
    EXPECT_EQ(set_layer_mix_row(lib, 7, 0, -60.5, false).error().text(),
              "katman seviyesi −60..+12 dB olmalı (-60.5)");
    EXPECT_EQ(set_layer_mix_row(lib, 7, 0, 12.01, false).error().text(),
              "katman seviyesi −60..+12 dB olmalı (12.01)");
    // NaN compares false with both bounds, so a check that only asks for below -60 or above 12
    // would let it through.
    EXPECT_FALSE(set_layer_mix_row(lib, 7, 0, std::nan(""), false));
    // The gain is valid here, so the error is about the missing layer and names the sound and the
    // index.
    EXPECT_EQ(set_layer_mix_row(lib, 7, 5, 0, false).error().text(), "katman yok: #7/5");
    // The refused calls passed false for muted; the row must still hold 12 and true from the last
    // call that succeeded.
    auto mixed = *get_sound_layers(lib, 7);
    EXPECT_EQ(mixed[0].gain_db, 12.0);
    EXPECT_TRUE(mixed[0].muted);

    // A duplicate index keeps the old rows.
    auto dup =
        replace_sound_layers(lib, 7, {{0, "output", "/x", 0, false}, {0, "mic", "/y", 0, false}});
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().text(),
              "UNIQUE constraint failed: sound_layers.sound_id, sound_layers.idx");
    // The replace must be all or nothing: the old rows have to survive although the first new row
    // was valid.
    EXPECT_EQ(get_sound_layers(lib, 7)->size(), 2u);
    // An empty list is a valid replacement and removes the sound's layers.
    ASSERT_TRUE(replace_sound_layers(lib, 7, {}));
    EXPECT_TRUE(get_sound_layers(lib, 7)->empty());
}

// Fills just enough for an upsert; the tests change single members of the result.
CloudPack pack(std::string id, std::string name) {
    CloudPack p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.owner_name = "owner";
    p.sounds = 3;
    p.updated_ms = 10;
    p.synced_ms = 1;  // ignored: the store writes the time of the upsert
    return p;
}

TEST(Packs, UpsertListAndForget) {
    auto lib = testing::memory_library();
    ASSERT_TRUE(upsert_pack(lib, pack("p1", "gamma")));
    ASSERT_TRUE(upsert_pack(lib, pack("p2", "Beta")));
    ASSERT_TRUE(upsert_pack(lib, pack("p3", "alpha")));
    // Set by SQL because CloudPack has no sort member; the upsert below must leave it at 5.
    ASSERT_TRUE(execute(lib.db(), "UPDATE packs SET sort = 5 WHERE id = 'p3'"));
    auto changed = pack("p3", "alpha2");
    changed.description = "d";
    changed.collab = true;
    changed.mine = true;
    changed.sounds = 9;
    ASSERT_TRUE(upsert_pack(lib, changed));
    EXPECT_EQ(query_int(lib, "SELECT sort FROM packs WHERE id = 'p3'"), 5);
    // The pack carried synced_ms 1, so a larger value shows that the given one was not stored.
    EXPECT_GT(query_int(lib, "SELECT synced_ms FROM packs WHERE id = 'p3'"), 1);

    for (const char* path : {"/a", "/b", "/c"}) {
        auto id = testing::add_sound_row(lib, path);
        ASSERT_TRUE(set_sound_pack(lib, id, "p1"));
    }
    ASSERT_TRUE(execute(lib.db(), "INSERT INTO pack_skips VALUES ('p1', 'r1'), ('p1', 'r2')"));
    auto list = *list_packs(lib);
    ASSERT_EQ(list.size(), 3u);
    // Beta comes before gamma though it was added later. The renamed alpha2 is last despite its
    // name, as its sort is 5.
    EXPECT_EQ(list[0].name, "Beta");
    EXPECT_EQ(list[1].name, "gamma");
    // Three linked sounds plus two skipped ones: a skip counts as a sound already dealt with.
    EXPECT_EQ(list[1].local_sounds, 5);
    EXPECT_EQ(list[2].name, "alpha2");
    EXPECT_TRUE(list[2].collab && list[2].mine);
    EXPECT_EQ(list[2].description, "d");
    EXPECT_EQ(list[2].sounds, 9);
    Json j = cloud_pack_to_json(list[0]);
    EXPECT_EQ(j.size(), 12u);
    EXPECT_TRUE(j["description"].is_null());

    // A row that cannot be read is left out; the others are listed.
    ASSERT_TRUE(execute(lib.db(), "UPDATE packs SET name = x'00' WHERE id = 'p2'"));
    EXPECT_EQ(list_packs(lib)->size(), 2u);

    EXPECT_TRUE(is_pack_sound_skipped(lib, "p1", "r1"));
    EXPECT_FALSE(is_pack_sound_skipped(lib, "p1", "r3"));
    // Only the three linked sounds have hashes here; the two skips add none.
    EXPECT_EQ(pack_sound_hashes(lib, "p1")->size(), 3u);
    auto paths = *delete_pack(lib, "p1");
    // Sorted so the check does not depend on the order in which the paths are returned.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/a", "/b", "/c"}));
    // Deleting a pack unlinks its sounds but keeps their rows, so the count stays at 3 and the
    // link is gone.
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM sounds WHERE pack_id IS NOT NULL"), 0);
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM sounds"), 3);
    EXPECT_FALSE(is_pack_sound_skipped(lib, "p1", "r1"));
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM packs WHERE id = 'p1'"), 0);
    // An unknown pack is not an error and simply gives no paths.
    EXPECT_TRUE(delete_pack(lib, "nope")->empty());
}

TEST(Packs, RemoteIdClearsItsSkipsInEveryPack) {
    auto lib = testing::memory_library();
    auto id = testing::add_sound_row(lib, "/a");
    ASSERT_TRUE(execute(lib.db(),
                        "INSERT INTO pack_skips VALUES ('p1', 'r1'), ('p2', 'r1'), ('p1', 'r2')"));
    ASSERT_TRUE(set_sound_remote_id(lib, id, std::nullopt));
    // Clearing the remote id must not touch the skips, so all three rows remain.
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM pack_skips"), 3);
    ASSERT_TRUE(set_sound_remote_id(lib, id, "r1"));
    EXPECT_EQ(query_text(lib, "SELECT remote_id FROM sounds"), "r1");
    // Setting r1 removes its skips under both p1 and p2, though the sound is in neither pack; the
    // r2 row stays.
    EXPECT_EQ(query_text(lib, "SELECT group_concat(pack_id || remote_id) FROM pack_skips"), "p1r2");
    EXPECT_TRUE(set_sound_pack(lib, 999, "p1"));  // no row: no error
    // The pack link must name a known pack.
    EXPECT_FALSE(set_sound_pack(lib, id, "unknown"));
}

}  // namespace
}  // namespace tulmo::core
