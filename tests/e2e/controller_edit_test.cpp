// The sound editor over the socket: trims keep a sound's row and rewrite its
// file in one move (or beside it for an MP3), effect applications can be
// undone and redone, one edit of a sound runs at a time, and files that a
// trashed sound still needs survive the editor closing.

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;

// Imports one file; its sound object.
Json import_one(RpcClient& c, const fs::path& path) {
    const Json reply = call(c, "sounds.import", Json{{"paths", {path.string()}}}.dump());
    EXPECT_EQ(reply["result"]["added"].size(), 1u) << reply.dump();
    return reply["result"]["added"][0];
}

std::vector<std::string> temp_files_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().find("tulmo-tmp") != std::string::npos) {
            out.push_back(e.path().filename().string());
        }
    }
    return out;
}

std::string error_text(const Json& reply) { return reply["error"].value("message", ""); }

// An effect record: semitones, speed and reverb are required, the rest
// default to neutral.
std::string effects(const std::string& extra) {
    return R"({"semitones":0,"speed":1,"reverb":0)" + (extra.empty() ? "" : "," + extra) + "}";
}

// The content hash the library stores for the sound.
std::string stored_hash(ControllerCore& core, const Json& sound) {
    return core.sql(fmt::format("SELECT hash FROM sounds WHERE id = {}", sound["id"].dump()));
}

TEST(ControllerEdit, OverwriteTrimKeepsTheRowAndRewritesTheFile) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const Json before = import_one(client, core.make_tone("tone.wav", 1.0));
    const std::string hash_before = stored_hash(core, before);
    const Json trimmed = call(
        client, "sounds.trim",
        Json{{"id", before["id"]}, {"keep", {{0.0, 250.0}, {500.0, 750.0}}}, {"mode", "overwrite"}}
            .dump())["result"];
    ASSERT_TRUE(trimmed.is_object());
    EXPECT_EQ(trimmed["id"], before["id"]);
    EXPECT_EQ(trimmed["path"], before["path"]);
    const std::string hash_after = stored_hash(core, trimmed);
    EXPECT_NE(hash_after, hash_before);
    EXPECT_EQ(trimmed["duration_ms"], 500);
    EXPECT_EQ(trimmed["trimmed"], true);
    const fs::path file = trimmed["path"].get<std::string>();
    EXPECT_EQ(run_command("b3sum --no-names '" + file.string() + "'"), hash_after);
    EXPECT_TRUE(temp_files_in(file.parent_path()).empty());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ControllerEdit, TrimOfAnMp3WritesAWavBesideIt) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const fs::path mp3 = core.make_tone("song.mp3", 1.0, 330);
    const Json sound = import_one(client, mp3);
    const fs::path stored = sound["path"].get<std::string>();
    const Json trimmed =
        call(client, "sounds.trim",
             Json{{"id", sound["id"]}, {"keep", {{100.0, 600.0}}}, {"mode", "overwrite"}}
                 .dump())["result"];
    ASSERT_TRUE(trimmed.is_object());
    EXPECT_EQ(trimmed["id"], sound["id"]);
    EXPECT_EQ(trimmed["path"],
              (stored.parent_path() / (stored.stem().string() + " (kırpık).wav")).string());
    EXPECT_TRUE(fs::exists(stored));
    // A second copy of the same file takes the next free name.
    const Json again = call(
        client, "sounds.trim",
        Json{{"id", sound["id"]}, {"keep", {{0.0, 200.0}}}, {"mode", "new_file"}}.dump())["result"];
    EXPECT_EQ(
        again["path"],
        (stored.parent_path() / (stored.stem().string() + " (kırpık) (kırpık).wav")).string());
}

TEST(ControllerEdit, EffectsUndoAndRedoBringBackEachHash) {
    ControllerCore core({});
    RpcClient sub = core.subscriber();
    RpcClient client = core.connect();
    const Json sound = import_one(client, core.make_tone("tone.wav", 1.0));
    EXPECT_EQ(next_event(sub)["type"], "library_changed");
    const std::string id = sound["id"].dump();
    const std::string original = stored_hash(core, sound);

    const Json none = call(client, "sounds.edit_undo", "{\"id\":" + id + "}");
    EXPECT_EQ(none["error"], (Json{{"code", 3}, {"message", "geri alınacak adım yok"}}));

    const Json edited =
        call(client, "sounds.apply_effects",
             "{\"id\":" + id + ",\"effects\":" + effects("\"gain\":-6") + "}")["result"];
    ASSERT_TRUE(edited.is_object());
    EXPECT_EQ(edited["path"], sound["path"]);
    const std::string changed = stored_hash(core, edited);
    EXPECT_NE(changed, original);
    EXPECT_EQ(next_event(sub)["type"], "library_changed");

    const Json undone = call(client, "sounds.edit_undo", "{\"id\":" + id + "}")["result"];
    EXPECT_EQ(undone["undo"], 0);
    EXPECT_EQ(undone["redo"], 1);
    EXPECT_EQ(stored_hash(core, sound), original);
    EXPECT_EQ(undone["sound"]["path"], sound["path"]);
    EXPECT_EQ(next_event(sub)["type"], "library_changed");

    const Json redone = call(client, "sounds.edit_redo", "{\"id\":" + id + "}")["result"];
    EXPECT_EQ(redone["undo"], 1);
    EXPECT_EQ(redone["redo"], 0);
    EXPECT_EQ(redone["sound"]["path"], sound["path"]);
    EXPECT_EQ(stored_hash(core, sound), changed);
    EXPECT_EQ(run_command("b3sum --no-names '" + sound["path"].get<std::string>() + "'"), changed);
    EXPECT_EQ(next_event(sub)["type"], "library_changed");
    EXPECT_EQ(error_text(call(client, "sounds.edit_redo", "{\"id\":" + id + "}")),
              "yinelenecek adım yok");

    // Closing the editor drops the snapshots of this core's own folder.
    EXPECT_EQ(call(client, "sounds.edit_end", "{\"id\":" + id + "}")["result"],
              (Json{{"ok", true}}));
    const fs::path snapshots = core.core.temp_dir() / fmt::format("tulmo-{}", ::getuid()) /
                               "tulmo-undo" / std::to_string(core.core.pid());
    ASSERT_TRUE(fs::is_directory(snapshots));
    EXPECT_TRUE(fs::is_empty(snapshots));
}

// Two edits of one sound at once: the lock is held while both wait for it,
// and whichever marks the sound first makes the other fail.
TEST(ControllerEdit, ASecondEditOfTheSameSoundIsRefused) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const Json sound = import_one(client, core.make_tone("long.wav", 5.0));
    const std::string id = sound["id"].dump();
    RpcClient holder = core.connect();
    RpcClient first = core.connect();
    RpcClient second = core.connect();
    ASSERT_TRUE(holder.send_line(
        R"({"jsonrpc":"2.0","id":1,"method":"test.hold_lock","params":{"ms":400}})"));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(first.send_line(R"({"jsonrpc":"2.0","id":1,"method":"sounds.apply_effects",)"
                                R"("params":{"id":)" +
                                id + R"(,"effects":{"semitones":3,"speed":1,"reverb":0}}})"));
    ASSERT_TRUE(second.send_line(R"({"jsonrpc":"2.0","id":1,"method":"sounds.trim",)"
                                 R"("params":{"id":)" +
                                 id + R"(,"keep":[[0,1000]],"mode":"overwrite"}})"));
    auto a = first.read_json();
    auto b = second.read_json();
    ASSERT_TRUE(a && b);
    const bool a_failed = a->contains("error");
    EXPECT_NE(a_failed, b->contains("error")) << a->dump() << "\n" << b->dump();
    const Json& refused = a_failed ? *a : *b;
    EXPECT_EQ(
        refused["error"],
        (Json{{"code", 3},
              {"message", "bu seste bir düzenleme sürüyor — bir saniye sonra yeniden dene"}}));
    EXPECT_TRUE(holder.read_json());
}

// An overwrite of a non-WAV sound writes a new file; when the sound goes to
// the trash before the editor closes, that file is the trash entry's and
// stays, so the sound can come back.
TEST(ControllerEdit, ClosingTheEditorKeepsAFileTheTrashNeeds) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const fs::path mp3 = core.make_tone("song.mp3", 1.0, 330);
    const Json sound = import_one(client, mp3);
    const std::string id = sound["id"].dump();
    const Json edited =
        call(client, "sounds.apply_effects",
             "{\"id\":" + id + ",\"effects\":" + effects("\"reverse\":true") + "}")["result"];
    ASSERT_NE(edited["path"], sound["path"]);
    EXPECT_EQ(call(client, "sounds.remove", "{\"id\":" + id + "}")["result"], Json(nullptr));
    EXPECT_EQ(call(client, "sounds.edit_end", "{\"id\":" + id + "}")["result"]["ok"], true);
    EXPECT_TRUE(fs::exists(edited["path"].get<std::string>()));
    const Json trash = call(client, "trash.list")["result"];
    ASSERT_EQ(trash.size(), 1u);
    const Json restored = call(client, "trash.restore", Json{{"id", trash[0]["id"]}}.dump());
    EXPECT_EQ(restored["result"]["path"], edited["path"]) << restored.dump();
}

// Re-importing a trashed sound's content gives the new sound the trash
// entry's store file; an overwrite of the new sound must leave that file (and
// so the trashed sound) as it was.
TEST(ControllerEdit, AnOverwriteNeverRewritesAFileATrashEntryShares) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const fs::path source = core.make_tone("tone.wav", 1.0);
    const Json first = import_one(client, source);
    const std::string first_hash = stored_hash(core, first);
    const std::string shared = first["path"].get<std::string>();
    ASSERT_EQ(call(client, "sounds.remove", Json{{"id", first["id"]}}.dump())["result"],
              Json(nullptr));
    const Json second = import_one(client, source);
    ASSERT_EQ(second["path"], shared);
    const Json trimmed =
        call(client, "sounds.trim",
             Json{{"id", second["id"]}, {"keep", {{0.0, 500.0}}}, {"mode", "overwrite"}}
                 .dump())["result"];
    ASSERT_TRUE(trimmed.is_object());
    EXPECT_NE(trimmed["path"], shared);
    EXPECT_EQ(run_command("b3sum --no-names '" + shared + "'"), first_hash);
}

TEST(ControllerEdit, ARelinkToContentAnotherSoundHoldsIsRefusedPlainly) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const fs::path a = core.make_tone("a.wav", 0.5, 440);
    const fs::path b = core.make_tone("b.wav", 0.5, 660);
    (void)import_one(client, a);
    const Json sb = import_one(client, b);
    const Json refused = call(client, "sounds.relink", Json{{"id", sb["id"]}, {"path", a}}.dump());
    EXPECT_EQ(refused["error"],
              (Json{{"code", 3}, {"message", "bu ses dosyası zaten kütüphanede: “a”"}}));
    // A network path never reaches the library.
    EXPECT_EQ(error_text(call(client, "sounds.relink",
                              Json{{"id", sb["id"]}, {"path", "//server/share/a.wav"}}.dump())),
              "yalnız bu bilgisayardaki sürücülerden dosya kullanılabilir (ağ yolu değil): "
              "//server/share/a.wav");
    // A fresh file is copied into the store and the sound points there.
    const fs::path c = core.make_tone("c.wav", 0.5, 880);
    const Json relinked =
        call(client, "sounds.relink", Json{{"id", sb["id"]}, {"path", c}}.dump())["result"];
    EXPECT_EQ(fs::path(relinked["path"].get<std::string>()).parent_path(),
              core.core.data_dir() / "sounds");
    EXPECT_EQ(stored_hash(core, relinked), run_command("b3sum --no-names '" + c.string() + "'"));
}

TEST(ControllerEdit, APreviewPlaysOnTheHeadphonesAndChangesNothing) {
    ControllerCore core({{1, 1.0}});
    RpcClient client = core.connect();
    const std::string hash = core.sql("SELECT hash FROM sounds WHERE id = 1");
    (void)call(client, "test.rendered", R"({"device":"vmic"})");
    const Json reply =
        call(client, "sounds.preview_trim", R"({"id":1,"keep":[[0,300]]})")["result"];
    EXPECT_EQ(reply["voice"], 1);
    EXPECT_TRUE(reply["latency_ms"].is_number_unsigned()) << reply.dump();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(call(client, "test.rendered", R"({"device":"vmic"})")["result"]["loud_frames"], 0);
    EXPECT_EQ(core.sql("SELECT hash FROM sounds WHERE id = 1"), hash);
    EXPECT_EQ(call(client, "sounds.preview_effects",
                   R"({"id":1,"effects":{"semitones":0,"speed":2,"reverb":0}})")["result"]["voice"],
              2);
    // The first three members have no default: {} is not the neutral record.
    for (auto [effects, missing] :
         {std::pair{"{}", "semitones"}, std::pair{R"({"speed":1,"reverb":0})", "semitones"},
          std::pair{R"({"semitones":0,"reverb":0})", "speed"},
          std::pair{R"({"semitones":0,"speed":1,"gain":3})", "reverb"}}) {
        EXPECT_EQ(
            call(client, "sounds.preview_effects",
                 fmt::format(R"({{"id":1,"effects":{}}})", effects))["error"],
            (Json{{"code", -32602},
                  {"message", fmt::format("geçersiz parametre: missing field `{}`", missing)}}))
            << effects;
    }
}

}  // namespace
}  // namespace tulmo::e2e
