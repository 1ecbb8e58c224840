// Backups that must not take the library: a damaged database, sound names
// that are not text and a manifest that repeats a sound are refused by a
// restore and a merge before anything changes, and the core starts as before
// afterwards; a good backup restores over a live database that is damaged;
// and a library row whose name is not text never fails the sound list.

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Rewrites a backup (python3's zipfile, stored entries) with one thing
// spoiled: "damaged" overwrites bytes 4196-12287 of its database with seeded
// noise, "utf8" and "blob" give sound 1 a name that is not valid UTF-8 or is
// a BLOB, "repeated" lists its first sound 20,000 times.
constexpr std::string_view kSpoil = R"PY(
import json, os, random, sqlite3, sys, zipfile
src, dst, kind = sys.argv[1:4]
with zipfile.ZipFile(src) as z:
    entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
def edited(data, sql):
    path = dst + '.db'
    with open(path, 'wb') as f:
        f.write(data)
    c = sqlite3.connect(path)
    c.executescript(sql)
    c.close()
    with open(path, 'rb') as f:
        data = f.read()
    os.remove(path)
    return data
out = []
for name, data in entries:
    if name == 'library.db' and kind == 'damaged':
        assert len(data) > 12288, len(data)
        noise = random.Random(57)
        data = data[:4196] + bytes(noise.randrange(256) for _ in range(12288 - 4196)) + data[12288:]
    if name == 'library.db' and kind == 'utf8':
        data = edited(data, "UPDATE sounds SET name = CAST(X'FFFE80C0' AS TEXT) WHERE id = 1;")
    if name == 'library.db' and kind == 'blob':
        data = edited(data, "UPDATE sounds SET name = X'00FF' WHERE id = 1;")
    if name == 'tulmo-yedek.json' and kind == 'repeated':
        m = json.loads(data)
        m['sounds'] = m['sounds'][:1] * 20000
        data = json.dumps(m, indent=2).encode()
    out.append((name, data))
with zipfile.ZipFile(dst, 'w', zipfile.ZIP_STORED) as z:
    for name, data in out:
        z.writestr(name, data)
)PY";

fs::path spoiled(ControllerCore& core, const fs::path& good, const std::string& kind) {
    const fs::path script = core.core.root() / "spoil.py";
    if (!fs::exists(script)) std::ofstream(script) << kSpoil;
    const fs::path out = core.core.root() / (kind + ".tulmo");
    EXPECT_EQ(run_command(fmt::format("python3 '{}' '{}' '{}' {}", script.string(), good.string(),
                                      out.string(), kind)),
              "");
    return out;
}

// Overwrites the same bytes of a stopped core's live database.
void damage_live_library(ControllerCore& core) {
    const fs::path db = core.core.data_dir() / "library.db";
    ASSERT_GT(fs::file_size(db), 12288u);
    EXPECT_EQ(run_command(fmt::format(
                  "python3 -c \"import random; f = open('{}', 'r+b'); f.seek(4196); "
                  "n = random.Random(57); f.write(bytes(n.randrange(256) for _ in range(8092)))\"",
                  db.string())),
              "");
}

// A core with two sounds (true hashes, sound 1 in category "Memler") and its
// exported backup.
struct BackupCore {
    BackupCore() : core({{1, 0.3}, {2, 0.4}}) {
        core.stop();
        give_true_hashes(core, {1, 2});
        EXPECT_EQ(core.sql("INSERT INTO categories (id, name) VALUES (1, 'Memler'); "
                           "UPDATE sounds SET category_id = 1 WHERE id = 1;"),
                  "");
        core.start();
        RpcClient client = core.connect();
        const Json exported = call(client, "library.export",
                                   Json{{"path", (core.core.root() / "iyi").string()}}.dump());
        EXPECT_EQ(exported["result"]["sounds"], 2) << exported.dump();
        good = core.core.root() / "iyi.tulmo";
    }

    // The library is the one of the start: both sounds, the category, a
    // sound database, and nothing left of a staging.
    void expect_library_as_before(RpcClient& client) {
        const Json sounds = call(client, "sounds.list")["result"];
        ASSERT_TRUE(sounds.is_array()) << sounds.dump();
        ASSERT_EQ(sounds.size(), 2u);
        EXPECT_EQ(sounds[0]["name"], "ses 1");
        EXPECT_EQ(sounds[0]["category_id"], 1);
        EXPECT_EQ(call(client, "categories.list")["result"][0]["name"], "Memler");
        EXPECT_EQ(core.sql("PRAGMA integrity_check;"), "ok");
        EXPECT_FALSE(fs::exists(core.core.data_dir() / "restore-staging"));
        EXPECT_FALSE(fs::exists(core.core.data_dir() / "merge-staging"));
    }

    ControllerCore core;
    fs::path good;
};

TEST(ControllerBackupDamage, SpoiledBackupsAreRefusedAndTheLibraryStays) {
    BackupCore b;
    struct Case {
        std::string kind;
        std::string refusal;  // the whole text, or its start for "damaged"
    };
    const std::vector<Case> cases = {
        {"damaged", "yedekteki veritabanı bozuk: "},
        {"utf8",
         "yedekteki veritabanında okunamayan kayıt var: ses #1: 1. sütun (name) okunamadı: "
         "geçersiz UTF-8 metin"},
        {"blob",
         "yedekteki veritabanında okunamayan kayıt var: ses #1: 1. sütun (name) okunamadı: metin "
         "beklenirken ikili veri bulundu"},
        {"repeated", "yedek bildirimi bozuk: #1 birden çok kez listelenmiş"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path file = spoiled(b.core, b.good, c.kind);
        RpcClient client = b.core.connect();
        for (std::string_view method : {"library.restore", "library.merge"}) {
            const Json error = call(client, method, Json{{"path", file.string()}}.dump())["error"];
            EXPECT_EQ(error["code"], 3) << method << ": " << error.dump();
            const std::string text = error.value("message", "");
            if (c.kind == "damaged") {
                EXPECT_TRUE(text.starts_with(c.refusal) && text.size() > c.refusal.size())
                    << method << ": " << text;
            } else {
                EXPECT_EQ(text, c.refusal) << method;
            }
        }
        b.expect_library_as_before(client);
        // Refused before the safety backup: the export's snapshot is all
        // that ever went into the folder, and it is gone.
        EXPECT_TRUE(fs::is_empty(b.core.core.data_dir() / "backups"));
    }
    // And after a restart.
    b.core.stop();
    b.core.start();
    RpcClient client = b.core.connect();
    b.expect_library_as_before(client);
    // The good backup itself still merges and restores.
    EXPECT_EQ(call(client, "library.merge", Json{{"path", b.good.string()}}.dump())["result"],
              (Json{{"added", 0}, {"failed", 0}, {"hotkeys_dropped", 0}, {"skipped", 2}}));
    EXPECT_EQ(
        call(client, "library.restore", Json{{"path", b.good.string()}}.dump())["result"]["sounds"],
        2);
}

TEST(ControllerBackupDamage, AGoodBackupRestoresOverADamagedLibrary) {
    BackupCore b;
    // A first restore leaves a safety backup: the one to come back to.
    RpcClient client = b.core.connect();
    const Json first = call(client, "library.restore", Json{{"path", b.good.string()}}.dump());
    const std::string safety = first["result"].value("safety_backup", "");
    ASSERT_TRUE(fs::exists(safety)) << first.dump();

    b.core.stop();
    damage_live_library(b.core);
    b.core.start();
    client = b.core.connect();
    const Json broken = call(client, "categories.list");
    ASSERT_EQ(broken["error"]["code"], 5) << "the damage must be real: " << broken.dump();

    for (const std::string& backup : {safety, b.good.string()}) {
        SCOPED_TRACE(backup);
        if (backup == b.good.string()) {
            b.core.stop();
            damage_live_library(b.core);
            b.core.start();
            client = b.core.connect();
        }
        const Json restored = call(client, "library.restore", Json{{"path", backup}}.dump());
        ASSERT_TRUE(restored.contains("result")) << restored.dump();
        EXPECT_EQ(restored["result"]["sounds"], 2);
        // The damaged library could not be copied into a safety backup: its
        // own files are kept instead, database and sounds alike.
        const fs::path kept = restored["result"].value("safety_backup", "");
        EXPECT_EQ(kept.parent_path(), b.core.core.data_dir() / "backups");
        EXPECT_TRUE(kept.filename().string().starts_with("bozuk-kütüphane-")) << kept;
        EXPECT_TRUE(fs::is_regular_file(kept / "library.db")) << kept;
        EXPECT_TRUE(fs::is_directory(kept / "sounds")) << kept;
        EXPECT_TRUE(b.core.core.wait_for_log_line(
            "^geri yükleme: kütüphanenin veritabanı bozuk, güvenlik yedeği alınamadı"));
        b.expect_library_as_before(client);
        EXPECT_EQ(call(client, "play", R"({"id": 2, "target": "speaker"})")["result"]["voice"], 1);
    }
    b.core.stop();
    b.core.start();
    client = b.core.connect();
    b.expect_library_as_before(client);
    // A library that is sound again takes its safety backups as before.
    const Json again = call(client, "library.restore", Json{{"path", b.good.string()}}.dump());
    EXPECT_TRUE(again["result"].value("safety_backup", "").ends_with(".tulmo")) << again.dump();
}

TEST(ControllerBackupDamage, RowsThatAreNotTextNeverFailTheSoundList) {
    ControllerCore core({{1, 0.3}, {2, 0.3}, {3, 0.3}, {4, 0.3}});
    core.stop();
    give_true_hashes(core, {1, 2, 3, 4});
    EXPECT_EQ(core.sql("UPDATE sounds SET name = CAST(X'FFFE80C0' AS TEXT) WHERE id = 1; "
                       "UPDATE sounds SET name = X'6100FF' WHERE id = 2; "
                       "UPDATE sounds SET volume = 'yüksek' WHERE id = 3;"),
              "");
    core.start();
    RpcClient client = core.connect();
    const Json sounds = call(client, "sounds.list");
    ASSERT_TRUE(sounds["result"].is_array()) << sounds.dump();
    // Names are mended for showing (the stored bytes stay); the row no
    // number can be read from is left out.
    std::vector<std::pair<std::int64_t, std::string>> listed;
    for (const Json& s : sounds["result"]) listed.emplace_back(s["id"], s["name"]);
    EXPECT_EQ(
        listed,
        (std::vector<std::pair<std::int64_t, std::string>>{
            {1, "\uFFFD\uFFFD\uFFFD\uFFFD"}, {2, std::string("a\0\uFFFD", 5)}, {4, "ses 4"}}));
    EXPECT_TRUE(core.core.wait_for_log_line(
        "^ses #1: name sütunu geçerli metin değil; bozuk baytlar U\\+FFFD ile okunuyor$"));
    EXPECT_TRUE(core.core.wait_for_log_line("^ses #3 okunamadı, listede gösterilmiyor: "));
    EXPECT_EQ(call(client, "status")["result"]["sounds"], 3);
    // The mended sound plays and takes a new name.
    const Json played = call(client, "play", R"({"id": 1, "target": "speaker"})");
    EXPECT_EQ(played["result"]["voice"], 1) << played.dump();
    const Json renamed = call(client, "sounds.update", R"({"id": 1, "name": "düzeldi"})");
    ASSERT_TRUE(renamed.contains("result")) << renamed.dump();
    EXPECT_EQ(core.sql("SELECT name FROM sounds WHERE id = 1;"), "düzeldi");

    // Its backup carries the mended text, so the restore, which refuses
    // names that are not text, takes it back (the unreadable number fixed).
    core.stop();
    EXPECT_EQ(core.sql("UPDATE sounds SET volume = 1.0 WHERE id = 3;"), "");
    core.start();
    client = core.connect();
    const fs::path file = core.core.root() / "kendi.tulmo";
    EXPECT_EQ(
        call(client, "library.export", Json{{"path", file.string()}}.dump())["result"]["sounds"],
        4);
    const Json restored = call(client, "library.restore", Json{{"path", file.string()}}.dump());
    EXPECT_EQ(restored["result"]["sounds"], 4) << restored.dump();
    EXPECT_EQ(core.sql("SELECT typeof(name), hex(name) FROM sounds WHERE id = 2;"),
              "text|6100EFBFBD");
}

}  // namespace
}  // namespace tulmo::e2e
