// Backups from outside: an export writes "<path>.tulmo" and answers its
// counts, merging that file back adds nothing, a restore brings the backup's
// sounds, categories and settings into effect and leaves only its safety
// backup behind, and a merge sent while a restore runs is refused at once.

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Gives the seeded rows their files' true content hashes (b3sum), a
// category for sound 1, and makes every restore wait in the test hook.
void prepare(ControllerCore& core, const std::vector<std::int64_t>& ids) {
    core.stop();
    give_true_hashes(core, ids);
    EXPECT_EQ(core.sql("INSERT INTO categories (id, name) VALUES (1, 'Memler'); "
                       "UPDATE sounds SET category_id = 1 WHERE id = 1;"),
              "");
    core.core.set_env("TULMO_TEST_RESTORE_WAIT_MS", "700");
    core.start();
}

void set_speaker_volume(RpcClient& client, double volume) {
    Json s = call(client, "settings.get")["result"];
    s["speaker_volume"] = volume;
    const Json reply = call(client, "settings.set", s.dump());
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
}

std::vector<std::string> data_entries(ControllerCore& core, const std::string& folder = "") {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(core.core.data_dir() / folder, ec)) {
        out.push_back(e.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ControllerBackup, ExportMergeBackAndRestoreWithASafetyBackup) {
    ControllerCore core({{1, 0.3}, {2, 0.4}});
    prepare(core, {1, 2});
    RpcClient client = core.connect();
    set_speaker_volume(client, 0.5);

    const fs::path target = core.core.root() / "yedek";
    const Json exported =
        call(client, "library.export", Json{{"path", target.string()}}.dump())["result"];
    const std::string file = target.string() + ".tulmo";
    ASSERT_TRUE(fs::exists(file)) << exported.dump();
    EXPECT_EQ(exported, (Json{{"path", file},
                              {"sounds", 2},
                              {"missing", Json::array()},
                              {"bytes", fs::file_size(file)}}));
    EXPECT_EQ(call(client, "library.merge", Json{{"path", file}}.dump())["result"],
              (Json{{"added", 0}, {"failed", 0}, {"hotkeys_dropped", 0}, {"skipped", 2}}));
    // A path that is not a local one never reaches the operation.
    EXPECT_EQ(call(client, "library.export", R"({"path": "yedek"})")["error"],
              (Json{{"code", 3}, {"message", "tam yol gerekli: yedek"}}));

    // Then the library changes: a third sound, no category, louder.
    core.stop();
    ASSERT_EQ(run_command(fmt::format("sox -n -r 48000 -c 2 -b 16 '{}' synth 0.2 sine 880 vol 0.5",
                                      (core.core.root() / "tone3.wav").string())),
              "");
    EXPECT_EQ(core.sql(fmt::format(
                  "INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, source_rate, "
                  "source_channels, true_peak, added_ms) VALUES (3, '{}', 'ses 3', 'h3', 1, 200, "
                  "48000, 2, 0.5, 1); DELETE FROM categories;",
                  (core.core.root() / "tone3.wav").string())),
              "");
    core.start();
    RpcClient again = core.connect();
    set_speaker_volume(again, 0.9);
    ASSERT_EQ(call(again, "status")["result"]["sounds"], 3);

    // The restore, and a merge sent while it waits in the test hook.
    RpcClient sub = core.subscriber();
    ASSERT_TRUE(again.send_line(Json{
        {"jsonrpc", "2.0"}, {"id", 7}, {"method", "library.restore"}, {"params", {{"path", file}}}}
                                    .dump()));
    ASSERT_TRUE(core.core.wait_for_log_line("^test kancası: geri yükleme bekliyor$"));
    RpcClient third = core.connect();
    EXPECT_EQ(
        call(third, "library.merge", Json{{"path", file}}.dump())["error"],
        (Json{{"code", 3}, {"message", "yedekten geri yükleme sürüyor — bitince yeniden dene"}}));
    auto reply = again.read_json(15'000);
    ASSERT_TRUE(reply) << reply.error().text();
    const Json restored = (*reply)["result"];
    ASSERT_TRUE(restored.is_object()) << reply->dump();
    EXPECT_EQ(restored["sounds"], 2);

    // In effect: the backup's two sounds, its category and its settings.
    EXPECT_EQ(call(again, "status")["result"]["sounds"], 2);
    EXPECT_EQ(call(again, "settings.get")["result"]["speaker_volume"], 0.5);
    EXPECT_EQ(core.sql("SELECT name FROM categories; SELECT category_id FROM sounds WHERE id = 1;"),
              "Memler\n1");
    EXPECT_EQ(call(again, "play", R"({"id": 2, "target": "speaker"})")["result"]["voice"], 1);
    std::vector<std::string> events;
    for (Json e = next_event(sub); !e.is_null(); e = next_event(sub, 500)) {
        events.push_back(e.value("type", ""));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"all_stopped", "library_changed",
                                                "settings_changed", "voice_started"}));

    // Only the safety backup is left over.
    const auto backups = data_entries(core, "backups");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(restored["safety_backup"], (core.core.data_dir() / "backups" / backups[0]).string());
    EXPECT_TRUE(backups[0].starts_with("otomatik-") && backups[0].ends_with(".tulmo"));
    for (const auto& name : data_entries(core)) {
        EXPECT_FALSE(name.starts_with("restore-") || name.ends_with("-staging")) << name;
    }
    EXPECT_TRUE(core.core.wait_for_log_line(
        fmt::format("^geri yükleme: 2 ses \\({}\\), önceki kütüphane → ", file)));
}

}  // namespace
}  // namespace tulmo::e2e
