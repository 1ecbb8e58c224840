/*
 * Exports a small sound library to real archives on disk and checks the result from several sides:
 * raw ZIP bytes, outside unzip and Python tools, and the staging half of a restore. The fixture
 * owns a temporary data directory and an open library; its export helper takes a snapshot, writes
 * the archive from it and drops the snapshot, so the tests can also check that no database copy
 * stays behind. Tests outside the fixture cover the naming and pruning rules and drive the ZIP
 * writer directly for a large entry count. The folder for exports is not made in advance, so a
 * test makes it first unless its absence is the case under test.
 */
#include "store/backup_writer.h"

#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/clock.h"

#include "store/backup_manifest.h"
#include "store/backup_reader.h"
#include "store/backup_zip.h"
#include "store/testing/backup_testing.h"

namespace fs = std::filesystem;

namespace tulmo::core {
namespace {

using testing::add_stored_sound;
using testing::pattern_bytes;
using testing::query_text;
using testing::read_file;
using testing::run_capture;
using testing::write_file;

// Reads a little-endian field, so bytes 2d 00 give 45. The casts to an unsigned byte matter where
// char is signed: without them a byte of 0x80 or more would sign-extend and spoil the upper bits.
// The caller must keep i + 1 inside the string.
std::uint32_t u16_at(const std::string& b, std::size_t i) {
    return static_cast<std::uint8_t>(b[i]) | static_cast<std::uint8_t>(b[i + 1]) << 8;
}
// Returns 64 bits although the field has 32, because u64_at shifts this result left by 32, which
// would be undefined on a 32-bit value.
std::uint64_t u32_at(const std::string& b, std::size_t i) {
    return u16_at(b, i) | static_cast<std::uint64_t>(u16_at(b, i + 2)) << 16;
}
std::uint64_t u64_at(const std::string& b, std::size_t i) {
    return u32_at(b, i) | u32_at(b, i + 4) << 32;
}

// What python's zipfile sees of an archive, one line per entry.
const char* kZipInfo = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        print(i.filename, i.file_size, i.compress_size, "%08x" % i.CRC, i.compress_type, i.flag_bits,
              i.date_time, i.create_system, i.create_version, i.extract_version, "%08x" % i.external_attr,
              len(i.extra))
)PY";

// Members are built in the order they are declared: scope must come before lib, which opens its
// database inside the scope's data directory. out_dir lies beside the data directory, so exports
// never mix with the library's own files.
struct BackupFixture : ::testing::Test {
    testing::DataDirScope scope;
    Library lib = *open_library(scope.data() / "library.db");
    fs::path out_dir = scope.data().parent_path() / "out";

    BackupFixture() { fs::create_directories(*lib.store_folder); }

    // The snapshot is local to this call, so its database copy is deleted on return, whether the
    // export worked or not. Tests that look into the backups folder afterwards rely on this.
    Result<BackupResult> export_to(const fs::path& dest) {
        auto snap = snapshot_library(lib, scope.data() / "backups");
        if (!snap) return base::fail(snap.error());
        return write_backup_zip(*snap, dest);
    }

    // The script checks the CRC of the entries itself and exits with an error on a bad one, so the
    // exit code below covers damaged data as well as a broken structure. The script file stays in
    // out_dir, and the paths go to the shell unquoted, so they must hold no spaces.
    std::string python_view(const fs::path& zip) {
        write_file(out_dir / "info.py", kZipInfo);
        auto [rc, out] =
            run_capture("python3 " + (out_dir / "info.py").string() + " " + zip.string());
        EXPECT_EQ(rc, 0) << out;
        return out;
    }

    // The manifest as the archive holds it.
    std::string manifest_of(const fs::path& zip) {
        // With -p, unzip prints the entry's bytes and nothing else, which lets callers compare the
        // text exactly.
        auto [rc, out] = run_capture("unzip -p " + zip.string() + " tulmo-yedek.json");
        EXPECT_EQ(rc, 0);
        return out;
    }
};

// Rebuilds one element of the manifest's sound list with its exact indentation. The last element
// takes no comma, so the caller has to say which one it is.
std::string entry_json(std::int64_t id, const std::string& file, const std::string& hash,
                       std::size_t size, bool last) {
    return fmt::format(
        "    {{\n      \"id\": {},\n      \"file\": \"{}\",\n      \"hash\": \"{}\",\n"
        "      \"size\": {}\n    }}{}\n",
        id, file, hash, size, last ? "" : ",");
}

TEST_F(BackupFixture, TheArchiveHasExactlyItsRecords) {
    // Rows get ids in the order they are added, from 1. The deleted file keeps id 3 in the
    // library, so the packed names jump from 2 to 4. The names also cover an upper-case extension
    // that is lowered, a trailing dot that gives an empty extension, and later an empty file.
    auto a = add_stored_sound(lib, "a.MP3", pattern_bytes(20000, 1));
    auto b = add_stored_sound(lib, "b.", pattern_bytes(10, 2));
    auto gone = add_stored_sound(lib, "gone.wav", "x");
    fs::remove(gone.path);
    auto c = add_stored_sound(lib, "c.flac", "");
    // A row naming a device or a folder is left out, never read.
    auto dev = testing::add_sound_row(lib, "/dev/zero", "z", "h");
    auto folder = testing::add_sound_row(lib, scope.data().string(), "d", "h");
    fs::create_directories(out_dir);
    fs::path dest = out_dir / "y.tulmo";
    // The rename at the end of an export replaces an existing destination, so these old bytes must
    // not survive.
    write_file(dest, "an older file of the same name");

    // The two clock readings enclose the export, so the manifest's creation time, which can't be
    // known in advance, can be checked as a range.
    std::int64_t before = base::now_ms();
    auto r = export_to(dest);
    ASSERT_TRUE(r) << r.error().text();
    std::int64_t after = base::now_ms();
    EXPECT_EQ(r->path, dest.string());
    EXPECT_EQ(r->sounds, 3u);
    // Ids are listed in row order whatever the cause: a deleted file, a device and a folder all
    // fail the regular-file check and are skipped without failing the export.
    EXPECT_EQ(r->missing, (std::vector<std::int64_t>{gone.id, dev, folder}));
    EXPECT_EQ(r->bytes, fs::file_size(dest));
    EXPECT_FALSE(fs::exists(out_dir / "y.tulmo.part"));
    EXPECT_EQ(testing::tree(scope.data() / "backups"), std::vector<std::string>{});

    // Standard tools accept it.
    EXPECT_EQ(run_capture("unzip -tq " + dest.string()).first, 0);
    auto [zrc, zinfo] = run_capture("zipinfo " + dest.string());
    EXPECT_EQ(zrc, 0) << zinfo;
    EXPECT_NE(zinfo.find("-rw-r--r--"), std::string::npos) << zinfo;
    EXPECT_NE(zinfo.find(" stor "), std::string::npos) << zinfo;

    std::string bytes = read_file(dest);
    std::string view = python_view(dest);
    std::vector<std::string> names = {"sounds/1.mp3", "sounds/2.", "sounds/4.flac", "library.db",
                                      "tulmo-yedek.json"};
    std::size_t pos = 0, lines = 0;
    // Takes one line per round and stops when no newline is left. The bound check inside catches
    // extra entries before names is indexed out of range, and the count after the loop catches
    // missing ones.
    for (std::size_t line_end; (line_end = view.find('\n', pos)) != std::string::npos;
         pos = line_end + 1, ++lines) {
        std::string line = view.substr(pos, line_end - pos);
        ASSERT_LT(lines, names.size());
        // The added space ends the name, so "sounds/2." can't match an entry with a longer
        // extension.
        EXPECT_TRUE(line.starts_with(names[lines] + " ")) << line;
        // stored, no flags, 1980-01-01, MS-DOS 4.5, 0100644, 20-byte ZIP64 extra
        EXPECT_NE(line.find(" 0 0 (1980, 1, 1, 0, 0, 0) 0 45 45 81a40000 20"), std::string::npos)
            << line;
    }
    EXPECT_EQ(lines, names.size());

    // Every local header, walked from the start; then the end record.
    std::size_t off = 0;
    // Each step moves off past a 30-byte header, the name, a 20-byte extra field and the data. For
    // the first entry the name has 12 bytes, so the extra field starts at 42, the data at 62 and
    // the next header at 62 + 20000 = 20062.
    for (const auto& name : names) {
        ASSERT_EQ(u32_at(bytes, off), 0x04034b50u) << name;
        EXPECT_EQ(u16_at(bytes, off + 4), 45u);
        EXPECT_EQ(u16_at(bytes, off + 6), 0u);
        EXPECT_EQ(u16_at(bytes, off + 8), 0u);
        EXPECT_EQ(u16_at(bytes, off + 10), 0u);
        // A DOS date packs the day in the low five bits, then the month, then years since 1980:
        // day 1 plus month 1 times 32 is 33, or 0x21.
        EXPECT_EQ(u16_at(bytes, off + 12), 0x21u);
        // All ones in both 32-bit size fields sends readers to the ZIP64 extra field, where the
        // true sizes are. There the two 64-bit sizes must be equal, because the data is stored
        // without compression.
        EXPECT_EQ(u32_at(bytes, off + 18), 0xFFFFFFFFu);
        EXPECT_EQ(u32_at(bytes, off + 22), 0xFFFFFFFFu);
        std::size_t nlen = u16_at(bytes, off + 26);
        EXPECT_EQ(u16_at(bytes, off + 28), 20u);
        EXPECT_EQ(bytes.substr(off + 30, nlen), name);
        std::size_t extra = off + 30 + nlen;
        EXPECT_EQ(u16_at(bytes, extra), 1u);
        EXPECT_EQ(u16_at(bytes, extra + 2), 16u);
        std::uint64_t size = u64_at(bytes, extra + 4);
        EXPECT_EQ(u64_at(bytes, extra + 12), size);
        std::string data = bytes.substr(extra + 20, size);
        EXPECT_EQ(u32_at(bytes, off + 14),
                  ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(size)))
            << name;
        off = extra + 20 + size;
    }
    // After the last entry off must stand at the central directory. The end record repeats that
    // offset, which proves there are no stray bytes between the entries.
    EXPECT_EQ(u32_at(bytes, off), 0x02014b50u);
    // The end record has 22 bytes when the archive has no comment, so it is found by counting back
    // from the end.
    std::size_t eocd = bytes.size() - 22;
    EXPECT_EQ(u32_at(bytes, eocd), 0x06054b50u);
    EXPECT_EQ(u16_at(bytes, eocd + 10), names.size());
    EXPECT_EQ(u32_at(bytes, eocd + 16), off);
    // Five entries fit the ordinary end record, so the ZIP64 one must be absent.
    EXPECT_EQ(bytes.find("PK\x06\x06"), std::string::npos);

    std::string manifest = manifest_of(dest);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(manifest, m, std::regex("\"created_ms\": (\\d+),")));
    std::int64_t created = std::stoll(m[1]);
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    // The whole manifest is compared, including spacing and key order. The app version and schema
    // number are literals here, so raising either constant means updating this text; the
    // empty-library test repeats the schema number.
    EXPECT_EQ(manifest, "{\n  \"format\": 1,\n  \"app_version\": \"0.0.108\",\n  \"created_ms\": " +
                            std::to_string(created) + ",\n  \"schema\": 19,\n  \"sounds\": [\n" +
                            entry_json(a.id, "sounds/1.mp3", a.hash, a.bytes.size(), false) +
                            entry_json(b.id, "sounds/2.", b.hash, b.bytes.size(), false) +
                            entry_json(c.id, "sounds/4.flac", c.hash, 0, true) + "  ]\n}");
    EXPECT_EQ(run_capture("unzip -p " + dest.string() + " sounds/1.mp3").second, a.bytes);
}

TEST_F(BackupFixture, AnEmptyLibraryHasTheDatabaseAndTheManifestOnly) {
    fs::create_directories(out_dir);
    auto r = export_to(out_dir / "e.tulmo");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->sounds, 0u);
    std::string view = python_view(out_dir / "e.tulmo");
    EXPECT_TRUE(view.starts_with("library.db ")) << view;
    EXPECT_NE(view.find("\ntulmo-yedek.json "), std::string::npos);
    // Two lines mean two entries, so together with the name checks above nothing else can be in
    // the archive.
    EXPECT_EQ(std::count(view.begin(), view.end(), '\n'), 2);
    EXPECT_NE(manifest_of(out_dir / "e.tulmo").find("\"schema\": 19,\n  \"sounds\": []\n}"),
              std::string::npos);
}

// The export part files in a folder.
std::vector<std::string> part_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        // Matches a wider set than is_export_part_name on purpose of the checks below: files that
        // the cleanup must spare also have to show up in this list.
        if (e.path().filename().string().ends_with(".part")) out.push_back(e.path().filename());
    }
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(BackupFixture, WriteFailuresLeaveNoHalfArchive) {
    // No folder for the temporary file.
    auto r = export_to(out_dir / "missing" / "y.tulmo");
    ASSERT_FALSE(r);
    // The part file's name holds a random tag, so only the text before and after it can be
    // compared.
    const std::string prefix = "yazılamadı: " + (out_dir / "missing" / "y.tulmo.").string();
    EXPECT_TRUE(r.error().message().starts_with(prefix)) << r.error().text();
    EXPECT_TRUE(r.error().message().ends_with(".tulmo.part")) << r.error().text();
    // The destination is a folder in use: the finished temporary file stays.
    fs::create_directories(out_dir / "busy.tulmo" / "x");
    // A file can't be renamed onto a directory, so this export fails at its very last step, when
    // the archive is already complete.
    r = export_to(out_dir / "busy.tulmo");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "yedek yerine konamadı: " + (out_dir / "busy.tulmo").string());
    auto parts = part_files(out_dir);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(parts[0].starts_with("busy.tulmo.") && is_export_part_name(parts[0])) << parts[0];
}

TEST_F(BackupFixture, ConcurrentExportsToOneDestinationBothSucceed) {
    add_stored_sound(lib, "a", pattern_bytes(200'000, 1));
    add_stored_sound(lib, "b", pattern_bytes(300'000, 2));
    fs::create_directories(out_dir);
    const fs::path dest = out_dir / "same.tulmo";
    // How the two threads interleave differs from run to run, so several rounds give a clash more
    // chances to appear. From the second round on, the destination already exists as well.
    for (int round = 0; round < 5; ++round) {
        // Both snapshots are taken before the threads start, because taking one uses the shared
        // library connection. The writers then work from their own snapshot alone.
        auto s1 = snapshot_library(lib, scope.data() / "backups");
        auto s2 = snapshot_library(lib, scope.data() / "backups");
        ASSERT_TRUE(s1 && s2);
        Result<BackupResult> r1, r2;
        std::thread t1([&] { r1 = write_backup_zip(*s1, dest); });
        std::thread t2([&] { r2 = write_backup_zip(*s2, dest); });
        t1.join();
        t2.join();
        ASSERT_TRUE(r1) << r1.error().text();
        ASSERT_TRUE(r2) << r2.error().text();
        EXPECT_TRUE(part_files(out_dir).empty());
        EXPECT_NE(python_view(dest), "");
    }
}

TEST_F(BackupFixture, OnlyOldUnlockedPartFilesOfOurFormAreCleared) {
    fs::create_directories(out_dir);
    // Five minutes is well past the ten-second grace period, so age alone would condemn these
    // files and the other conditions decide.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    auto put = [&](const std::string& name, bool aged) {
        write_file(out_dir / name, "x");
        if (aged) fs::last_write_time(out_dir / name, old);
    };
    put("killed.tulmo.0123456789abcdef.tulmo.part", true);  // a killed export's: goes
    put("fresh.tulmo.0123456789abcdef.tulmo.part", false);  // just made: stays
    put("live.tulmo.fedcba9876543210.tulmo.part", true);    // locked: stays
    put("user.tulmo.part", true);                           // not ours: stays
    put("other.0123456789ABCDEF.tulmo.part", true);         // not our form: stays
    // The lock lasts as long as this handle. The cleanup opens the file through a handle of its
    // own, so the test depends on locks conflicting between two handles of one process.
    auto live = platform::File::open_read(out_dir / "live.tulmo.fedcba9876543210.tulmo.part");
    ASSERT_TRUE(live && live->try_lock().value());
    remove_export_leftovers(out_dir);
    EXPECT_EQ(part_files(out_dir),
              (std::vector<std::string>{"fresh.tulmo.0123456789abcdef.tulmo.part",
                                        "live.tulmo.fedcba9876543210.tulmo.part",
                                        "other.0123456789ABCDEF.tulmo.part", "user.tulmo.part"}));
    // An export to the folder clears the same way.
    live = platform::File();
    // Replacing the handle above released the lock, so the old "live" part now counts as a
    // leftover and goes. The fresh one is still within the grace period and stays.
    ASSERT_TRUE(export_to(out_dir / "next.tulmo"));
    EXPECT_EQ(part_files(out_dir),
              (std::vector<std::string>{"fresh.tulmo.0123456789abcdef.tulmo.part",
                                        "other.0123456789ABCDEF.tulmo.part", "user.tulmo.part"}));
}

TEST(BackupNames, DestinationsAndEntryExtensions) {
    EXPECT_EQ(backup_file_path("").error().message(), "yedek dosyası yolu boş");
    // "/d/.tulmo" begins with its only dot and so has no extension, which is why the suffix is
    // added again. "y." has an empty extension, which doesn't match either, and becomes
    // "y..tulmo".
    const std::vector<std::pair<std::string, std::string>> dest = {
        {"/d/y.TULMO", "/d/y.TULMO"},   {"/d/y", "/d/y.tulmo"},
        {"/d/y.zip", "/d/y.zip.tulmo"}, {"/d/.tulmo", "/d/.tulmo.tulmo"},
        {"/d/y.tulmo", "/d/y.tulmo"},   {"y.", "y..tulmo"}};
    for (const auto& [in, out] : dest) EXPECT_EQ(backup_file_path(in)->string(), out) << in;
    // Eight characters are still accepted as an extension while eleven fall back to "bin", as do a
    // space and a non-ASCII letter. A trailing dot is not the same as no dot: it gives an empty
    // extension, not "bin".
    const std::vector<std::pair<std::string, std::string>> ext = {{"/a/b.MP3", "mp3"},
                                                                  {"/a/b.flac", "flac"},
                                                                  {"/a/b.verylongext", "bin"},
                                                                  {"/a/b", "bin"},
                                                                  {"/a/.hidden", "bin"},
                                                                  {"/a/b.m p3", "bin"},
                                                                  {"/a/b.", ""},
                                                                  {"/a/..", "bin"},
                                                                  {"/a/b.\xc3\xa7", "bin"},
                                                                  {"/a/b.12345678", "12345678"}};
    for (const auto& [in, out] : ext) EXPECT_EQ(backup_entry_extension(in), out) << in;
}

TEST(BackupNames, PruningKeepsTheNewestFiveSafetyBackups) {
    testing::TempDir dir;
    fs::path b = dir / "backups";
    // The names have the same number of digits, so sorting them as text also sorts them by time.
    // With seven files the pruning loop removes indexes 0 and 1 and stops at 2, since 2 + 5 is not
    // below 7.
    for (int i = 0; i < 7; ++i)
        write_file(b / fmt::format("otomatik-17000000000{:02}.tulmo", i), "x");
    // None of these may be removed or counted: two lack the prefix, and the third ends in upper
    // case, which the pruning doesn't match.
    for (const char* other : {"snapshot-1700000000000.db", "mine.tulmo", "otomatik-1.TULMO"})
        write_file(b / other, "x");
    prune_auto_backups(dir.path());
    EXPECT_EQ(testing::tree(b), (std::vector<std::string>{
                                    "mine.tulmo", "otomatik-1.TULMO",
                                    "otomatik-1700000000002.tulmo", "otomatik-1700000000003.tulmo",
                                    "otomatik-1700000000004.tulmo", "otomatik-1700000000005.tulmo",
                                    "otomatik-1700000000006.tulmo", "snapshot-1700000000000.db"}));
    // A folder that can't be listed makes pruning return quietly, so this call only has to come
    // back.
    prune_auto_backups(dir / "nowhere");
    testing::EnvGuard data("TULMO_DATA_DIR", dir.path().c_str());
    auto p = auto_backup_path(dir / "fresh");
    ASSERT_TRUE(p);
    EXPECT_TRUE(fs::is_directory(dir / "fresh" / "backups"));
    EXPECT_TRUE(std::regex_match(p->filename().string(), std::regex("otomatik-\\d{13}\\.tulmo")));
    // A regular file stands where the data directory should be, so the backups folder can't be
    // created and the error must reach the caller.
    write_file(dir / "file", "x");
    EXPECT_FALSE(auto_backup_path(dir / "file"));
}

TEST_F(BackupFixture, TheSnapshotGoesWithItsOwner) {
    // Declared outside the block so that the path can still be checked once the snapshot has been
    // destroyed.
    fs::path path;
    {
        auto snap = snapshot_library(lib, scope.data() / "backups");
        ASSERT_TRUE(snap) << snap.error().text();
        path = snap->path();
        EXPECT_TRUE(std::regex_match(path.filename().string(),
                                     std::regex("snapshot-\\d{13}-[0-9a-f]{16}\\.db")));
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_FALSE(fs::exists(path));
    write_file(scope.data() / "notdir", "x");
    // The parent is a regular file, so the call fails while making the folder, before any database
    // copy exists.
    EXPECT_FALSE(snapshot_library(lib, scope.data() / "notdir" / "backups"));
}

// A file edited after it was stored (or a stale stored hash) is packed with
// its true digest, so the backup restores; the live row stays as it was.
TEST_F(BackupFixture, BytesThatDifferFromTheStoredHashArePackedConsistently) {
    auto s = add_stored_sound(lib, "a.wav", "original");
    // Changes the file behind the library's back: the row keeps the digest of "original" while the
    // disk holds other bytes.
    write_file(s.path, "edited during the export");
    // The length 24 counts the text without its terminating zero, which is not in the file and
    // would change the digest.
    std::string true_hash = blake3_hex(
        std::span(reinterpret_cast<const std::uint8_t*>("edited during the export"), 24));
    fs::create_directories(out_dir);
    auto r = export_to(out_dir / "x.tulmo");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_NE(manifest_of(out_dir / "x.tulmo").find(true_hash), std::string::npos);
    EXPECT_EQ(testing::tree(scope.data() / "backups"), std::vector<std::string>{});
    EXPECT_EQ(query_text(lib, "SELECT hash FROM sounds"), s.hash);

    // Staging the archive shows the other half of the rule: the packed database must carry the new
    // digest, in agreement with the manifest and the bytes, while the live row checked above keeps
    // the old one.
    auto staged = stage_backup(out_dir / "x.tulmo", out_dir / "staging");
    ASSERT_TRUE(staged) << staged.error().text();
    auto staged_lib = *open_library(out_dir / "staging" / "library.db");
    EXPECT_EQ(query_text(staged_lib, "SELECT hash FROM sounds"), true_hash);
    EXPECT_EQ(read_file(*staged_sound_path(*staged, s.id)), "edited during the export");
}

// 65536 entries is the smallest archive that needs the ZIP64 end records (a
// few seconds under the sanitizers).
TEST(BackupZip, ManyEntriesGetTheZip64EndRecords) {
    testing::TempDir dir;
    fs::path path = dir / "many.zip";
    {
        auto zip = ZipWriter::create(path);
        ASSERT_TRUE(zip);
        for (int i = 0; i < 65536; ++i) {
            ASSERT_TRUE(zip->begin_entry(std::to_string(i)));
            ASSERT_TRUE(zip->end_entry());
        }
        ASSERT_TRUE(zip->finish());
    }
    std::string bytes = read_file(path);
    std::size_t eocd = bytes.size() - 22;
    // The ordinary end record counts entries in 16 bits, at most 65535, so the field is filled
    // with ones and the true count moves to the ZIP64 record.
    EXPECT_EQ(u16_at(bytes, eocd + 10), 0xFFFFu);
    // A 20-byte locator sits directly before the end record. Its field at offset 8 gives the
    // position of the ZIP64 end record, which holds the total entry count at offset 32.
    ASSERT_EQ(u32_at(bytes, eocd - 20), 0x07064b50u);
    std::size_t z64 = u64_at(bytes, eocd - 20 + 8);
    EXPECT_EQ(u32_at(bytes, z64), 0x06064b50u);
    EXPECT_EQ(u64_at(bytes, z64 + 32), 65536u);
    auto [rc, out] = run_capture(
        "python3 -c \"import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))\" " +
        path.string());
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "65536\n");
}

}  // namespace
}  // namespace tulmo::core
