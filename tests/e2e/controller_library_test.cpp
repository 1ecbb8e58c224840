// The library methods over the socket: imports report each path, put the new
// sound's clip in the cache and announce the change; bulk removal and update
// keep to their rules; peaks clamp their bucket count; removing a category
// frees its sounds; the trash gives sounds back.

#include <filesystem>

#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;

// One request mixes two good files with two bad paths: a bad path becomes an entry in errors and
// does not fail the call or stop the files after it.
TEST(ControllerLibrary, ImportReportsEachPathAndCachesTheClip) {
    ControllerCore core({});
    // Subscribed before the import, so the event it publishes can't be missed.
    RpcClient sub = core.subscriber();
    RpcClient client = core.connect();
    const fs::path a = core.make_tone("a.wav", 0.5);
    // A pitch of its own gives c.wav different content from a.wav; the list must hold two sounds
    // at the end.
    const fs::path c = core.make_tone("c.wav", 0.5, 660);
    const std::string missing = (core.core.root() / "yok.wav").string();
    const Json reply =
        call(client, "sounds.import",
             Json{{"paths", {a.string(), missing, c.string(), "//nas/x.wav"}}}.dump());
    const Json& result = reply["result"];
    // The indexing below relies on these counts, so a wrong size has to end the test here.
    ASSERT_EQ(result["added"].size(), 2u) << reply.dump();
    EXPECT_EQ(result["added"][0]["name"], "a");
    EXPECT_EQ(result["added"][1]["name"], "c");
    ASSERT_EQ(result["errors"].size(), 2u);
    // Refused paths come first, then the failures in their order.
    EXPECT_EQ(result["errors"][0]["path"], "//nas/x.wav");
    EXPECT_EQ(result["errors"][1]["path"], missing);
    // rfind with position 0 matches only at the very start, so 0 means the message begins with
    // this prefix; whatever follows it is left open.
    EXPECT_EQ(result["errors"][1]["error"].get<std::string>().rfind("dosya yok: " + missing, 0),
              0u);
    EXPECT_EQ(next_event(sub)["type"], "library_changed");

    // The clip is in the cache: with the stored file gone, the sound still
    // plays, so the play did not decode it.
    const Json first = result["added"][0];
    fs::remove(first["path"].get<std::string>());
    const Json played =
        call(client, "play", Json{{"id", first["id"]}, {"target", "speaker"}}.dump());
    EXPECT_TRUE(played["result"].contains("voice")) << played.dump();

    // The same file again is the same sound.
    const Json again = call(client, "sounds.import", Json{{"paths", {c.string()}}}.dump());
    // A duplicate is no error: it is listed under added with the id it already had, and the
    // library stays at two sounds.
    EXPECT_EQ(again["result"]["added"][0]["id"], result["added"][1]["id"]);
    EXPECT_EQ(call(client, "sounds.list")["result"].size(), 2u);
}

TEST(ControllerLibrary, BulkRemovalAndUpdateKeepToTheirRules) {
    ControllerCore core({{1, 0.3}, {2, 0.3}});
    RpcClient client = core.connect();
    // Repeated ids are not merged: the first 1 removes the sound, the second finds it gone and
    // counts as missing.
    EXPECT_EQ(call(client, "sounds.remove_many", R"({"ids":[1,1]})")["result"],
              (Json{{"missing", 1}, {"removed", 1}, {"skipped", 0}}));
    // The name is refused even though the list holds a single id.
    EXPECT_EQ(
        call(client, "sounds.update_many", R"({"ids":[2],"name":"x"})")["error"],
        (Json{{"code", -32602},
              {"message", "toplu işlemde ad ya da kısayol atanamaz (yalnız kısayol kaldırma)"}}));
    EXPECT_EQ(call(client, "sounds.update_many", R"({"ids":[2],"hotkey":"F5"})")["error"]["code"],
              -32602);
    // A null hotkey clears and is allowed, unlike "F5" above. The unknown id 999 fails nothing; it
    // is just left out of the count, so two ids give 1.
    EXPECT_EQ(
        call(client, "sounds.update_many", R"({"ids":[2,999],"volume":2,"hotkey":null})")["result"],
        (Json{{"updated", 1}}));
    const Json sounds = call(client, "sounds.list")["result"];
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]["volume"], 2.0);
}

TEST(ControllerLibrary, PeaksClampTheirBucketCount) {
    ControllerCore core({{1, 1.0}});
    RpcClient client = core.connect();
    // The count is held to 1..4800: 10000 gives 4800 and 0 gives 1, while leaving it out gives
    // 600.
    const Json huge = call(client, "sounds.peaks", R"({"id":1,"buckets":10000})")["result"];
    EXPECT_EQ(huge["peaks"].size(), 4800u);
    EXPECT_NEAR(huge["duration_ms"].get<double>(), 1000.0, 0.01);
    // With 4800 buckets over 1000 ms, bucket 100 starts about 20.8 ms into the sound.
    EXPECT_NEAR(huge["peaks"][100].get<double>(), 0.5, 0.01);
    EXPECT_EQ(call(client, "sounds.peaks", R"({"id":1})")["result"]["peaks"].size(), 600u);
    EXPECT_EQ(call(client, "sounds.peaks", R"({"id":1,"buckets":0})")["result"]["peaks"].size(),
              1u);
    EXPECT_EQ(call(client, "sounds.peaks", R"({"id":7})")["error"],
              (Json{{"code", 1}, {"message", "ses bulunamadı: #7"}}));
}

// Removal detaches instead of cascading: the sound stays with a null category, and the subcategory
// moves to the top level with a null parent.
TEST(ControllerLibrary, RemovingACategoryFreesItsSoundsAndSubcategories) {
    ControllerCore core({{1, 0.3}});
    RpcClient client = core.connect();
    const Json top = call(client, "categories.create", R"({"name":"Oyun"})")["result"];
    const Json sub = call(client, "categories.create",
                          Json{{"name", "Alt"}, {"parent_id", top["id"]}}.dump())["result"];
    EXPECT_EQ(call(client, "sounds.update",
                   Json{{"id", 1}, {"category_id", top["id"]}}.dump())["result"]["category_id"],
              top["id"]);
    EXPECT_EQ(call(client, "categories.remove", Json{{"id", top["id"]}}.dump())["result"],
              Json(nullptr));
    EXPECT_EQ(call(client, "sounds.list")["result"][0]["category_id"], Json(nullptr));
    const Json left = call(client, "categories.list")["result"];
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["id"], sub["id"]);
    EXPECT_EQ(left[0]["parent_id"], Json(nullptr));
    // The first removal took effect, so the same id is now unknown.
    EXPECT_EQ(call(client, "categories.remove", Json{{"id", top["id"]}}.dump())["error"]["code"],
              1);
}

TEST(ControllerLibrary, TrashRestorePublishesLibraryChangedOnce) {
    ControllerCore core({{1, 0.3}});
    RpcClient client = core.connect();
    EXPECT_EQ(call(client, "sounds.remove", R"({"id":1})")["result"], Json(nullptr));
    const Json trash = call(client, "trash.list")["result"];
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0]["name"], "ses 1");
    EXPECT_EQ(trash[0]["restorable"], true);
    // Subscribed only after the removal, so the first event read below belongs to the restore.
    RpcClient sub = core.subscriber();
    const Json restored = call(client, "trash.restore", Json{{"id", trash[0]["id"]}}.dump());
    // The sound returns under its old id.
    EXPECT_EQ(restored["result"]["id"], 1) << restored.dump();
    EXPECT_EQ(next_event(sub), (Json{{"type", "library_changed"}}));
    // A null result means no event came within 300 ms, which is how a second announcement would be
    // caught.
    EXPECT_EQ(next_event(sub, 300), Json());
    // A restore uses up its trash entry, so repeating it fails and the purge below finds nothing
    // to delete.
    EXPECT_EQ(call(client, "trash.restore", Json{{"id", trash[0]["id"]}}.dump())["error"],
              (Json{{"code", 3}, {"message", "çöp kutusunda böyle bir ses yok"}}));
    EXPECT_EQ(call(client, "trash.purge")["result"], (Json{{"purged", 0}}));
}

}  // namespace
}  // namespace tulmo::e2e
