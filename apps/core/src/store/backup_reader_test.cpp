/*
 * Tests staging against real archives. The fixture makes a small library, good() describes a
 * faithful backup of it as a Build, and a test changes that description before spec() and make()
 * turn it into a zip. Keeping the archive's entries apart from the manifest's list lets a case
 * make the two disagree. Most checks go through stage_backup and compare the full error text, and
 * the last test calls unpack_backup_entry directly.
 */
#include "store/backup_reader.h"

#include <functional>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/backup_archive.h"
#include "store/backup_writer.h"
#include "store/sounds.h"
#include "store/testing/backup_testing.h"

namespace fs = std::filesystem;

namespace tulmo::core {
namespace {

using testing::PyEntry;
using testing::PyPatch;
using testing::query_int;
using testing::query_text;
using testing::read_file;
using testing::write_file;

// What an archive is made of before python writes it.
struct Build {
    PyEntry db{"library.db"};
    // What the zip really contains; listed below is what the manifest claims. good() keeps them in
    // step by index, so a case that renames a sound usually has to change both.
    std::vector<PyEntry> sounds;
    std::vector<Entry> listed;
    std::uint32_t format = 1;
    // Equal to the schema the refusal texts below give as the newest one read, so 20 is the first
    // that is too new.
    std::uint64_t schema = 19;
    // Replaces the JSON made from format, schema and listed, which then have no effect.
    std::optional<std::string> manifest_text;
    // Takes precedence over manifest_text; used for contents that are very large or not valid
    // text.
    std::optional<fs::path> manifest_file;
    std::string manifest_method = "stored";
    // Header values overwritten in the finished zip, each given as entry name, field and value, so
    // an entry can declare something its data does not bear out.
    std::vector<PyPatch> patches;
    bool with_db = true;
    bool with_manifest = true;
};

// Holds four stored sounds with ids 1 to 4. Sounds 1 and 3 have the same bytes and extension,
// which forces a file name clash in staging, and sound 4 has an empty extension.
struct ReaderFixture : ::testing::Test {
    testing::DataDirScope scope;  // keeps every data-folder write in the test's own folder
    testing::TempDir root;
    fs::path src = root / "src";
    fs::path staging = root / "staging";
    std::vector<testing::StoredSound> sounds;

    ReaderFixture() {
        fs::create_directories(src);
        Library lib = *open_library(src / "library.db");
        fs::create_directories(*lib.store_folder);
        sounds.push_back(testing::add_stored_sound(lib, "a.wav", testing::pattern_bytes(3000, 1)));
        sounds.push_back(testing::add_stored_sound(lib, "b.mp3", testing::pattern_bytes(500, 2)));
        // The same content again, with the same extension.
        sounds.push_back(testing::add_stored_sound(lib, "a2.wav", testing::pattern_bytes(3000, 1)));
        // The name ends in a dot, so its entry is "sounds/4.", the shortest name that
        // entry_extension accepts for this id.
        sounds.push_back(testing::add_stored_sound(lib, "c.", "tiny"));
        // A trash row in the source, so that a staged database with an empty trash proves the rows
        // were cleared.
        EXPECT_TRUE(execute(lib.db(),
                            "INSERT INTO trash (id, name, path, deleted_ms, row) VALUES "
                            "(50, 'n', '/x', 1, '{}')"));
        // A quote in the trigger's name and a space in the view's put the quoting in
        // neutralize_backup_db to the test. Left in place, the trigger would rename every sound at
        // the first update of a row.
        EXPECT_TRUE(execute_script(lib.db(),
                                   "CREATE TRIGGER \"t\"\"q\" AFTER UPDATE ON sounds BEGIN "
                                   "UPDATE sounds SET name = 'hacked'; END;"
                                   "CREATE VIEW \"v w\" AS SELECT id FROM sounds;"));
    }

    // A copy of the source database changed by `sql`.
    fs::path db_variant(const std::string& label, const std::string& sql) {
        fs::path p = root / (label + ".db");
        fs::copy_file(src / "library.db", p, fs::copy_options::overwrite_existing);
        // Opened with plain SQLite and not open_library, so the script can write values, such as a
        // newer user_version, that the library would not accept.
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(p.c_str(), &raw), SQLITE_OK);
        Connection c(raw);
        EXPECT_TRUE(execute_script(raw, sql));
        return p;
    }

    Build good() {
        Build b;
        b.db.file = src / "library.db";
        // One extension per sound, in the order the constructor stored them; a sound added there
        // needs one here too.
        const char* exts[] = {"wav", "mp3", "wav", ""};
        for (std::size_t i = 0; i < sounds.size(); ++i) {
            const auto& s = sounds[i];
            std::string name = fmt::format("sounds/{}.{}", s.id, exts[i]);
            b.sounds.push_back(PyEntry{name, s.path});
            b.listed.push_back({s.id, name, s.hash, s.bytes.size()});
        }
        return b;
    }

    // Describes the archive without writing it, so that a test can gather many specs and have them
    // built in a single build_zips call.
    testing::ZipSpec spec(const Build& b, const std::string& label) {
        std::vector<PyEntry> entries = b.sounds;
        if (b.with_db) entries.push_back(b.db);
        if (b.with_manifest) {
            PyEntry m{std::string(kManifestEntry)};
            m.method = b.manifest_method;
            if (b.manifest_file) {
                m.file = b.manifest_file;
            } else {
                // The fallback is the real writer's text for the listed sounds, so changes to
                // listed, format and schema reach the archive unless a text or a file is set.
                m.text = b.manifest_text.value_or(
                    manifest_to_json({b.format, "0.0.108", 1, b.schema, b.listed}));
            }
            entries.push_back(m);
        }
        return testing::ZipSpec{root / (label + ".tulmo"), entries, b.patches};
    }

    // Writes to root/<label>.tulmo; a second call with the same label uses the same path.
    fs::path make(const Build& b, const std::string& label = "t") {
        auto z = spec(b, label);
        testing::build_zips(root, {z});
        return z.out;
    }
};

TEST_F(ReaderFixture, AGoodArchiveIsStagedAndReadied) {
    Build b = good();
    // The entry and its listing change together, since a difference between them would be refused
    // as a missing entry.
    b.sounds[1].name = "sounds/2.MP3";  // an upper-case extension is kept as it is
    b.listed[1].file = "sounds/2.MP3";
    auto staged = stage_backup(make(b), staging);
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_EQ(staged->dir, staging);
    const auto& h = sounds[0].hash;
    // Files are named by the first 16 digits of the hash. Sound 3 clashes with sound 1 and gets
    // its id added, and sound 4 keeps its bare dot.
    std::map<std::int64_t, std::string> files = {{1, h.substr(0, 16) + ".wav"},
                                                 {2, sounds[1].hash.substr(0, 16) + ".MP3"},
                                                 {3, h.substr(0, 16) + "-3.wav"},
                                                 {4, sounds[3].hash.substr(0, 16) + "."}};
    EXPECT_EQ(staged->files, files);
    for (const auto& s : sounds) EXPECT_EQ(read_file(*staged_sound_path(*staged, s.id)), s.bytes);
    // An id the backup never listed has no path.
    EXPECT_EQ(staged_sound_path(*staged, 99), std::nullopt);

    // Only the database file is taken on: everything must be in it.
    fs::path alone = root / "alone";
    // The copy leaves any write-ahead log behind, so a change that had not been checkpointed would
    // be absent from the checks below.
    fs::create_directories(alone);
    fs::copy_file(staging / "library.db", alone / "library.db");
    Library lib = *open_library(alone / "library.db");
    // The stored paths lead into the staging folder, not to the place where the source library
    // kept the sounds.
    for (const auto& [id, name] : files)
        EXPECT_EQ(query_text(lib, fmt::format("SELECT path FROM sounds WHERE id = {}", id)),
                  (staging / "sounds" / name).string());
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM trash"), 0);
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger','view')"),
              0);
    EXPECT_EQ(query_int(lib, "SELECT user_version FROM pragma_user_version"), kSchemaVersion);
}

// Manifests that look unusual but are valid: no sounds, arrays in place of objects, unknown keys,
// and a text of exactly the largest size. A sound listed twice closes the test as the counterpart
// that is refused.
TEST_F(ReaderFixture, ManifestFormsThatAreRead) {
    Build empty = good();
    // The archive still holds all four sounds; with none listed, none is unpacked and every row is
    // marked missing.
    empty.listed.clear();
    const auto& s = sounds[1];
    const auto& t = sounds[2];
    Build arrays = good();
    // The manifest is an array here. Its first sound is an array as well, while the second is an
    // object with its keys in another order and one unknown key, and there is blank space around
    // the whole.
    arrays.manifest_text = fmt::format(
        "  [1, \"x\", 5, 19, [[{}, \"sounds/{}.mp3\", \"{}\", {}], {{\"size\": {}, \"extra\": "
        "[1], \"hash\": \"{}\", \"file\": \"sounds/{}.wav\", \"id\": {}}}]]\n ",
        s.id, s.id, s.hash, s.bytes.size(), t.bytes.size(), t.hash, t.id, t.id);
    Build extra = good();
    // Shows that format 0, schema 0 and a negative time pass, since the checks refuse higher
    // versions and nothing else about these numbers.
    extra.manifest_text =
        R"({"later": {"x": [1, 2]}, "format": 0, "app_version": "", "created_ms": -5, "schema": 0, "sounds": []})";
    // Exactly the largest manifest is read.
    Build biggest = good();
    std::string text = manifest_to_json({1, "0.0.108", 1, 19, biggest.listed});
    // JSON allows blanks after the value, so padding reaches the limit to the byte without
    // changing the content.
    text.resize(kMaxManifestBytes, ' ');
    write_file(root / "big.json", text);
    biggest.manifest_file = root / "big.json";
    // Sixteen MiB of blanks deflate to very little, which keeps the archive small.
    biggest.manifest_method = "deflated";
    std::vector<testing::ZipSpec> zips = {spec(empty, "empty"), spec(arrays, "arrays"),
                                          spec(extra, "extra"), spec(biggest, "biggest")};
    testing::build_zips(root, zips);

    // Stages one archive and joins the first five characters of each sound's path. A missing sound
    // has the path "<yok>", which is five characters long and so appears whole.
    auto staged_paths = [&](const fs::path& archive) {
        auto staged = stage_backup(archive, staging);
        EXPECT_TRUE(staged) << staged.error().text();
        Library lib = *open_library(staging / "library.db");
        return query_text(lib, "SELECT group_concat(substr(path, 1, 5), ',') FROM sounds");
    };
    EXPECT_EQ(staged_paths(zips[0].out), "<yok>,<yok>,<yok>,<yok>");
    // Four pieces of five characters and three commas make 4 * 5 + 3 = 23.
    EXPECT_EQ(staged_paths(zips[1].out).size(), 23u);  // two sounds staged, two missing
    EXPECT_TRUE(stage_backup(zips[2].out, staging));
    EXPECT_TRUE(stage_backup(zips[3].out, staging));
    // A sound listed twice would be unpacked and digested twice for nothing.
    Build repeated = good();
    // Entry 1 of the list is the sound with id 2, the one s refers to.
    repeated.listed.push_back(repeated.listed[1]);
    auto twice = stage_backup(make(repeated), staging);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().text(),
              fmt::format("yedek bildirimi bozuk: #{} birden çok kez listelenmiş", s.id));
    // A refusal removes the whole staging folder, including what the successful stagings before it
    // left there.
    EXPECT_FALSE(fs::exists(staging));
}

// One change to a good Build and the exact text it must be refused with. The change also gets the
// fixture, for cases that write a file or need a variant of the database.
struct HostileCase {
    std::string label;
    std::function<void(ReaderFixture&, Build&)> change;
    std::string expected;
};

// Each case starts from its own good() and breaks one thing, or two where the order of checks is
// the point. Where a change would trip an earlier check, the case adjusts the other side as well,
// so that the intended check is the one that answers.
TEST_F(ReaderFixture, HostileArchivesAreRefusedWithTheirTexts) {
    const std::string h1 = sounds[0].hash;
    const std::vector<HostileCase> cases = {
        {"wrong digest",
         [](auto& f, Build& b) {
             // Also 3000 bytes long, so the sizes agree and the digest alone gives the change
             // away.
             std::string other = testing::pattern_bytes(3000, 9);
             write_file(f.root / "other.wav", other);
             b.sounds[0].file = f.root / "other.wav";
         },
         "sounds/1.wav: içerik bozuk (özet uyuşmuyor)"},
        {"sound declared over 1 GiB",
         [](auto&, Build& b) {
             // One byte over 1 GiB. The disk check runs first and counts this sound as the full 1
             // GiB, so with the 256 MiB reserve the test needs somewhat more than 1.25 GiB free to
             // reach the expected text.
             b.patches.push_back({"sounds/1.wav", "size", 1'073'741'825});
             // Kept equal to the declared size, so the limit is the only ground for refusal.
             b.listed[0].size = 1'073'741'825;
         },
         "sounds/1.wav: yedekteki girdi çok büyük"},
        {"database declared over 512 MiB",
         [](auto&, Build& b) {
             // One byte over 512 MiB, the limit for an entry unpacked without an expectation.
             b.patches.push_back({"library.db", "size", 536'870'913});
         },
         "library.db: yedekteki girdi çok büyük"},
        {"declared size differs from the manifest", [](auto&, Build& b) { b.listed[1].size += 1; },
         "sounds/2.mp3: boyut uyuşmuyor"},
        {"listed sound missing from the archive",
         [](auto&, Build& b) { b.sounds.erase(b.sounds.begin() + 1); },
         "yedekte sounds/2.mp3 yok: No such file"},
        {"no library.db", [](auto&, Build& b) { b.with_db = false; },
         "yedekte library.db yok: No such file"},
        {"no manifest", [](auto&, Build& b) { b.with_manifest = false; },
         "Tulmo yedeği değil (bildirim yok): No such file"},
        {"repeated manifest key",
         [](auto&, Build& b) {
             // Both values are the same; the repetition itself is refused.
             b.manifest_text =
                 R"({"format": 1, "format": 1, "app_version": "", "created_ms": 1, "schema": 19, "sounds": []})";
         },
         "yedek bildirimi bozuk: duplicate field `format`"},
        {"manifest entry of the wrong length",
         [&](auto&, Build& b) {
             // The array form has no names to report, so a missing size shows as a length of 3
             // where 4 are expected.
             b.manifest_text = fmt::format(
                 R"({{"format": 1, "app_version": "", "created_ms": 1, "schema": 19, "sounds": [[1, "sounds/1.wav", "{}"]]}})",
                 h1);
         },
         "yedek bildirimi bozuk: invalid length 3, expected struct Entry with 4 elements"},
        {"manifest entry without its hash",
         [](auto&, Build& b) {
             // In the object form the missing member is reported by name.
             b.manifest_text =
                 R"({"format": 1, "app_version": "", "created_ms": 1, "schema": 19, "sounds": [{"id": 1, "file": "sounds/1.wav", "size": 3000}]})";
         },
         "yedek bildirimi bozuk: missing field `hash`"},
        {"manifest without app_version",
         [](auto&, Build& b) {
             b.manifest_text = R"({"format": 1, "created_ms": 1, "schema": 19, "sounds": []})";
         },
         "yedek bildirimi bozuk: missing field `app_version`"},
        {"manifest not UTF-8",
         [](auto& f, Build& b) {
             // The lone 0xff byte is found before the JSON is parsed, so the message lacks the
             // prefix of a damaged manifest.
             write_file(f.root / "bad.json", "{\"format\": \"\xff\"}");
             b.manifest_file = f.root / "bad.json";
         },
         "stream did not contain valid UTF-8"},
        {"manifest one byte too large",
         [](auto& f, Build& b) {
             // One blank too many, counted after inflating. The text is not valid JSON either, but
             // its size is judged before anything is parsed.
             write_file(f.root / "huge.json", std::string(kMaxManifestBytes + 1, ' '));
             b.manifest_file = f.root / "huge.json";
             b.manifest_method = "deflated";
         },
         "yedek bildirimi çok büyük"},
        {"newer format", [](auto&, Build& b) { b.format = 2; },
         "yedek daha yeni bir Tulmo sürümüyle alınmış (biçim 2)"},
        {"newer schema", [](auto&, Build& b) { b.schema = 20; },
         "yedek daha yeni bir Tulmo sürümüyle alınmış (şema 20 > 19)"},
        {"newer format and schema",
         [](auto&, Build& b) {
             // Both are too new; the expected text names the format because that check comes
             // first.
             b.format = 2;
             b.schema = 20;
         },
         "yedek daha yeni bir Tulmo sürümüyle alınmış (biçim 2)"},
        {"extension of nine characters",
         [](auto&, Build& b) { b.listed[0].file = b.sounds[0].name = "sounds/1.abcdefghi"; },
         "yedekte beklenmeyen dosya adı: \"sounds/1.abcdefghi\""},
        {"entry named after another id", [](auto&, Build& b) { b.listed[1].file = "sounds/1.wav"; },
         "yedekte beklenmeyen dosya adı: \"sounds/1.wav\""},
        {"entry in another folder",
         [](auto&, Build& b) { b.listed[0].file = b.sounds[0].name = "../1.wav"; },
         "yedekte beklenmeyen dosya adı: \"../1.wav\""},
        {"control characters in the name",
         [](auto&, Build& b) { b.listed[0].file = "sounds/1.w\tv\"\u200b"; },
         "yedekte beklenmeyen dosya adı: \"sounds/1.w\\tv\\\"\\u{200b}\""},
        {"id the database lacks",
         [](auto&, Build& b) { b.listed[0].id = 9, b.listed[0].file = "sounds/9.wav"; },
         "yedek tutarsız: #9 veritabanıyla uyuşmuyor"},
        {"hash other than the database's", [&](auto&, Build& b) { b.listed[1].hash = h1; },
         "yedek tutarsız: #2 veritabanıyla uyuşmuyor"},
        {"hash that is not hexadecimal",
         [](auto& f, Build& b) {
             // Database and manifest agree on "xyz", so the comparison between them passes and the
             // test for hex digits has to refuse it.
             b.db.file = f.db_variant("nothex", "UPDATE sounds SET hash = 'xyz' WHERE id = 1;");
             b.listed[0].hash = "xyz";
         },
         "yedekte bozuk özet: #1"},
        {"empty hash",
         [](auto& f, Build& b) {
             // Empty on both sides, so they match, and a test of the digits alone would pass as
             // well; the explicit check for an empty hash is what refuses it.
             b.db.file = f.db_variant("nohash", "UPDATE sounds SET hash = '' WHERE id = 1;");
             b.listed[0].hash = "";
         },
         "yedekte bozuk özet: #1"},
        {"hash in capitals",
         [&](auto& f, Build& b) {
             // Capitals are valid hex digits and match the changed database, so this hash gets as
             // far as the unpacking, where the lower-case digest differs from it.
             std::string upper = h1;
             for (auto& c : upper) c = static_cast<char>(std::toupper(c));
             b.db.file = f.db_variant(
                 "upper", fmt::format("UPDATE sounds SET hash = '{}' WHERE id = 1;", upper));
             b.listed[0].hash = upper;
         },
         "sounds/1.wav: içerik bozuk (özet uyuşmuyor)"},
        {"bzip2 sound", [](auto&, Build& b) { b.sounds[1].method = "bzip2"; },
         "yedekte sounds/2.mp3 yok: Compression method not supported"},
        {"bzip2 manifest", [](auto&, Build& b) { b.manifest_method = "bzip2"; },
         "Tulmo yedeği değil (bildirim yok): Compression method not supported"},
        {"encrypted sound",
         [](auto&, Build& b) {
             // The lowest bit of a zip entry's flags means that it is encrypted. The data stays
             // plain, since the flag alone must lead to the refusal.
             b.patches.push_back({"sounds/2.mp3", "flags", 1});
         },
         "yedekte sounds/2.mp3 yok: Encryption method not supported"},
        {"encrypted manifest",
         [](auto&, Build& b) {
             b.patches.push_back({std::string(kManifestEntry), "flags", 1});
         },
         "Tulmo yedeği değil (bildirim yok): Encryption method not supported"},
        {"wrong CRC",
         [](auto&, Build& b) {
             // The entry opens and all its bytes arrive; the wrong checksum shows at the end of
             // the stream. That is why the text speaks of an unreadable entry and not of a missing
             // one.
             b.patches.push_back({"sounds/2.mp3", "crc", 7});
         },
         "sounds/2.mp3 okunamadı (yedek bozuk): CRC error"},
        {"deflated data longer than declared",
         [](auto&, Build& b) {
             // The data inflates to 500 bytes while 499 are declared. The first read asks for
             // min(262144, 499 + 1) = 500 and gets them all, and 500 > 499 is refused before
             // anything is written.
             b.sounds[1].method = "deflated";
             b.patches.push_back({"sounds/2.mp3", "size", 499});
             // Without this the declared size would differ from the manifest, and the refusal
             // would come before any data is read.
             b.listed[1].size = 499;
         },
         "sounds/2.mp3: yedekteki girdi çok büyük"},
        {"stored data longer than declared",
         [](auto&, Build& b) {
             // The same excess without compression, where the packed length in the headers stays
             // at 500 and shows the real amount.
             b.patches.push_back({"sounds/2.mp3", "size", 499});
             b.listed[1].size = 499;
         },
         "sounds/2.mp3: yedekteki girdi çok büyük"},
        {"database newer than this release",
         [](auto& f, Build& b) { b.db.file = f.db_variant("v20", "PRAGMA user_version = 20;"); },
         "yedekteki veritabanı açılamadı: kütüphane daha yeni bir Tulmo sürümüyle oluşturulmuş "
         "(şema 20 > 19)"},
    };
    // All archives are described first and built in one call, in the same order as the cases, so
    // that index i links a case to its zip.
    std::vector<testing::ZipSpec> zips;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Build b = good();
        cases[i].change(*this, b);
        zips.push_back(spec(b, "case" + std::to_string(i)));
    }
    testing::build_zips(root, zips);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Adds the label to each failure message, since the assertions are shared by all cases.
        SCOPED_TRACE(c.label);
        const fs::path& archive = zips[i].out;
        // Taken after the archives were built, so they are part of both snapshots.
        auto before = testing::tree(root.path());
        auto r = stage_backup(archive, staging);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.expected);
        EXPECT_FALSE(fs::exists(staging));
        // Nothing under root may be added, lost or left over by a refused backup.
        EXPECT_EQ(testing::tree(root.path()), before);
    }
}

TEST_F(ReaderFixture, ArchivesThatAreNoBackupAtAll) {
    // The file can be read but is no zip, so the refusal carries libzip's own message after the
    // Turkish text.
    write_file(root / "text.tulmo", "not a zip at all");
    auto r = stage_backup(root / "text.tulmo", staging);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Tulmo yedeği değil (zip okunamadı): Not a zip archive");
    r = stage_backup(root / "absent.tulmo", staging);
    ASSERT_FALSE(r);
    // Compares message() instead of text(), leaving out the system's wording of the error.
    EXPECT_EQ(r.error().message(), "açılamadı: " + (root / "absent.tulmo").string());
    Build b = good();
    // Resembles the start of an SQLite file without being one. The zip around it is sound, so the
    // manifest and the unpacking succeed and the integrity check is the first to object.
    write_file(root / "garbage.db", "SQLite format 3? no");
    b.db.file = root / "garbage.db";
    r = stage_backup(make(b), staging);
    ASSERT_FALSE(r);
    // Refused by the integrity check, before anything opens it to write.
    EXPECT_EQ(r.error().text(), "yedekteki veritabanı bozuk: file is not a database");
    EXPECT_FALSE(fs::exists(staging));
}

// Checks both sides of the limit to the byte. The amount of free space comes from an environment
// variable that free_bytes reads in builds with TULMO_TEST_HOOKS.
TEST_F(ReaderFixture, TheUnpackedTotalMustFitOnTheDisk) {
    Build b = good();
    // The database and every listed sound, by their declared sizes (a sound
    // listed again is refused by the manifest check before this one).
    fs::path archive = make(b);
    std::uint64_t db = fs::file_size(src / "library.db");
    // Sound 3 counts in full although its content equals sound 1, because each listed sound is
    // unpacked to a file of its own. The last 4 bytes are "tiny".
    std::uint64_t need = db + 3000 + 500 + 3000 + 4;
    // One byte less than the reserve and the need together.
    std::string free_text = std::to_string(kStagingReserveBytes + need - 1);
    {
        // Confined to this block, so the variable is released before the second value is set.
        testing::EnvGuard free_bytes("TULMO_TEST_STAGING_FREE_BYTES", free_text.c_str());
        auto r = stage_backup(archive, staging);
        ASSERT_FALSE(r);
        EXPECT_EQ(
            r.error().text(),
            fmt::format("yedeği açmak için diskte yer yok: {:.1f} MiB gerekiyor, {:.1f} MiB boş",
                        need / 1048576.0, (kStagingReserveBytes + need - 1) / 1048576.0));
    }
    // Exactly enough: the usable space equals the need, and only a need above it is refused.
    free_text = std::to_string(kStagingReserveBytes + need);
    testing::EnvGuard free_bytes("TULMO_TEST_STAGING_FREE_BYTES", free_text.c_str());
    EXPECT_TRUE(stage_backup(archive, staging));
}

TEST_F(ReaderFixture, UnpackingChecksSizeAndDigest) {
    Build b = good();
    fs::path archive = make(b);
    auto a = BackupArchive::open(archive);
    ASSERT_TRUE(a);
    // unpack_backup_entry does not create folders; stage_backup normally does that beforehand.
    fs::create_directories(staging);
    const auto& s = sounds[0];
    // Any destination name will do at this level; the naming by hash belongs to stage_sounds.
    EXPECT_TRUE(
        unpack_backup_entry(*a, "sounds/1.wav", staging / "x", EntryExpectation{3000, s.hash}));
    EXPECT_EQ(read_file(staging / "x"), s.bytes);
    // A digest mismatch is found after every byte was written; they stay.
    auto r = unpack_backup_entry(*a, "sounds/2.mp3", staging / "y", EntryExpectation{500, s.hash});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "sounds/2.mp3: içerik bozuk (özet uyuşmuyor)");
    // Cleaning up after a failure is left to the caller, as stage_backup does by removing the
    // whole folder.
    EXPECT_EQ(read_file(staging / "y"), sounds[1].bytes);
    // The folder "no" does not exist, so creating the file fails. The entry itself is fine and has
    // passed its size check by then, which puts the blame on the destination in the message.
    r = unpack_backup_entry(*a, "sounds/1.wav", root / "no" / "z", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "yazılamadı: " + (root / "no" / "z").string());
}

}  // namespace
}  // namespace tulmo::core
