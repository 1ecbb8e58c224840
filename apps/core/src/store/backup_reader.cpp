/*
 * Turns a backup archive into a staging folder holding a checked library and its sounds.
 * stage_backup clears and creates the folder and removes it on failure; read_backup runs the steps
 * between in a fixed order: manifest, disk space, database, sounds, then the edits to the staged
 * rows. Each step leans on earlier ones: the database is checked and stripped of triggers and
 * views before it is opened as a library, and a sound is compared with the database's hash before
 * it is unpacked. The first failing step ends the read with its own message.
 */
#include "store/backup_reader.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/folders.h"
#include "base/unicode.h"

#include "store/backup_archive.h"
#include "store/categories.h"
#include "store/db.h"
#include "store/sounds.h"
#include "store/trash.h"

namespace fs = std::filesystem;

namespace tulmo::core {

using base::Error;
using base::Result;
using base::Status;

namespace {

// Compares plain ranges, so the answer does not depend on the locale as isalnum's does.
bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool ascii_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The extension of a manifest entry's name when the name is exactly
// "sounds/<id>.<ext>" with a short alphanumeric extension.
std::optional<std::string> entry_extension(const Entry& e) {
    // The name is rebuilt from the id and the extension and compared as a whole, which refuses
    // other folders, other ids and leading zeros in one test: for id 1, "../1.wav" and
    // "sounds/01.wav" both differ from the rebuilt "sounds/1.wav".
    auto dot = e.file.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string ext = e.file.substr(dot + 1);
    if (e.file != fmt::format("sounds/{}.{}", e.id, ext)) return std::nullopt;
    // An empty extension passes, because all_of holds for no characters: "sounds/4." with id 4
    // gives "".
    if (ext.size() > kMaxEntryExtension || !std::ranges::all_of(ext, ascii_alnum))
        return std::nullopt;
    return ext;
}

std::uint64_t free_bytes(const fs::path& dir) {
#ifdef TULMO_TEST_HOOKS
    if (auto v = base::env_var("TULMO_TEST_STAGING_FREE_BYTES")) return std::stoull(*v);
#endif
    std::error_code ec;
    auto space = fs::space(dir, ec);
    // An unknown amount counts as none, so check_unpacked_total refuses a backup that needs space
    // instead of unpacking blindly.
    return ec ? 0 : space.available;
}

std::string mib_text(std::uint64_t bytes) {
    return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / 1048576.0);
}

// The cap on the whole unpacked size, checked against the declared sizes
// before anything is unpacked.
Status check_unpacked_total(const BackupArchive& archive, const Manifest& m,
                            const fs::path& staging) {
    // A missing entry counts as 0 here and is reported by name when it is unpacked. Clamping
    // before adding keeps a huge declared size from wrapping the sum; unpack_backup_entry refuses
    // such an entry later.
    std::uint64_t need =
        std::min(archive.declared_size(kDatabaseEntry).value_or(0), kMaxDatabaseEntryBytes);
    for (const Entry& e : m.sounds)
        need += std::min(archive.declared_size(e.file).value_or(0), kMaxSoundEntryBytes);
    std::uint64_t avail = free_bytes(staging);
    // With less free than the reserve, the plain subtraction would wrap to an enormous number and
    // let everything through.
    std::uint64_t usable = avail > kStagingReserveBytes ? avail - kStagingReserveBytes : 0;
    // The message gives the free space with the reserve still in it, so it can name more free than
    // needed and yet be a refusal.
    if (need > usable)
        return base::fail(fmt::format("yedeği açmak için diskte yer yok: {} gerekiyor, {} boş",
                                      mib_text(need), mib_text(avail)));
    return {};
}

Result<std::string> read_manifest_text(const BackupArchive& archive) {
    auto entry = archive.open_entry(kManifestEntry);
    if (!entry) return base::fail(Error("Tulmo yedeği değil (bildirim yok)", entry.error().text()));
    std::string text;
    // One byte more than the limit may be read, so that a text of exactly 16,777,216 bytes passes
    // and a longer one is noticed. The bytes that come out of the stream are counted, whatever
    // size the entry declares.
    const std::uint64_t cap = kMaxManifestBytes + 1;
    std::vector<std::uint8_t> block(65536);
    while (text.size() < cap) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), cap - text.size()));
        auto n = TULMO_TRY(read_entry(*entry, std::span(block.data(), want)));
        // A text within the limit ends here, at the read that also reports a CRC mismatch.
        if (n == 0) break;
        text.append(reinterpret_cast<const char*>(block.data()), n);
    }
    if (text.size() > kMaxManifestBytes) return base::fail("yedek bildirimi çok büyük");
    if (!base::valid_utf8(text)) return base::fail("stream did not contain valid UTF-8");
    return text;
}

Result<Manifest> read_manifest(const BackupArchive& archive) {
    std::string text = TULMO_TRY(read_manifest_text(archive));
    auto m = decode_manifest(text);
    if (!m) return base::fail(Error("yedek bildirimi bozuk", m.error().text()));
    // A backup lists each sound once. A repeat adds nothing a restore can use
    // but costs a full unpack and digest each time: 20,000 listings of one
    // sound took over a minute.
    std::unordered_set<std::int64_t> listed;
    // Runs before the version checks, so a repeated id is reported even for a backup of a newer
    // format.
    for (const Entry& e : m->sounds) {
        if (!listed.insert(e.id).second)
            return base::fail(Error("yedek bildirimi bozuk",
                                    fmt::format("#{} birden çok kez listelenmiş", e.id)));
    }
    // Lower numbers pass. The format is compared before the schema, so a backup that is newer in
    // both is refused for its format.
    if (m->format > kBackupFormat)
        return base::fail(
            fmt::format("yedek daha yeni bir Tulmo sürümüyle alınmış (biçim {})", m->format));
    if (m->schema > static_cast<std::uint64_t>(kSchemaVersion))
        return base::fail(fmt::format("yedek daha yeni bir Tulmo sürümüyle alınmış (şema {} > {})",
                                      m->schema, kSchemaVersion));
    return m;
}

// Makes sure every change is in the main file: the staged database is later
// moved alone, without its write-ahead log.
Status checkpoint(const Library& lib) {
    auto s = TULMO_TRY(Stmt::prepare(lib.db(), "PRAGMA wal_checkpoint(TRUNCATE)"));
    bool row = TULMO_TRY(s.step());
    if (row && s.raw_int(0) != 0) return base::fail("veritabanı günlüğü kapatılamadı (meşgul)");
    return {};
}

Status stage_sounds(const BackupArchive& archive, const Library& lib, const Manifest& m,
                    const fs::path& staging, StagedBackup& out) {
    // The staged database's own hash for each id. A listed sound must carry the same one, which
    // ties the file in the archive to its row before anything is unpacked.
    std::unordered_map<std::int64_t, std::string> hashes;
    for (auto& row : TULMO_TRY(list_sound_hashes(lib))) hashes.emplace(row.id, std::move(row.hash));
    std::set<std::string> taken;
    for (const Entry& e : m.sounds) {
        auto ext = entry_extension(e);
        if (!ext)
            return base::fail(
                fmt::format("yedekte beklenmeyen dosya adı: {}", quoted_for_message(e.file)));
        auto h = hashes.find(e.id);
        if (h == hashes.end() || h->second != e.hash)
            return base::fail(fmt::format("yedek tutarsız: #{} veritabanıyla uyuşmuyor", e.id));
        // The hash is about to become part of a file name, so nothing but hex digits may go on.
        // Emptiness needs its own test, since all_of holds for an empty string.
        if (e.hash.empty() || !std::ranges::all_of(e.hash, ascii_hex))
            return base::fail(fmt::format("yedekte bozuk özet: #{}", e.id));
        std::string prefix = e.hash.substr(0, 16);
        std::string name = fmt::format("{}.{}", prefix, *ext);
        // Sounds of equal content and extension would share a file name. If ids 1 and 3 do, the
        // second becomes "<prefix>-3.wav"; read_manifest has refused repeated ids, so the longer
        // name is free.
        if (taken.contains(name)) name = fmt::format("{}-{}.{}", prefix, e.id, *ext);
        taken.insert(name);
        TULMO_CHECK(unpack_backup_entry(archive, e.file, staging / "sounds" / name,
                                        EntryExpectation{e.size, e.hash}));
        out.files[e.id] = name;
    }
    return {};
}

}  // namespace

// Walks the text one code point at a time with ICU. i moves on before the switch, so each continue
// goes straight to the next character. The offsets are 32-bit, which bounds the length of the
// text.
std::string quoted_for_message(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        UChar32 c;
        auto off = static_cast<std::int32_t>(i);
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), off,
                static_cast<std::int32_t>(s.size()), c);
        std::string_view piece = s.substr(i, static_cast<std::size_t>(off) - i);
        i = static_cast<std::size_t>(off);
        // Ill-formed bytes decode to a negative value and are shown as an escaped replacement
        // character.
        if (c < 0) {
            out += "\\u{fffd}";
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case 0:
                out += "\\0";
                continue;
            default:
                break;
        }
        auto cat = u_charType(c);
        bool printable = c == ' ' || !(cat == U_CONTROL_CHAR || cat == U_FORMAT_CHAR ||
                                       cat == U_UNASSIGNED || cat == U_PRIVATE_USE_CHAR ||
                                       cat == U_SURROGATE || cat == U_SPACE_SEPARATOR ||
                                       cat == U_LINE_SEPARATOR || cat == U_PARAGRAPH_SEPARATOR);
        if (printable)
            out += piece;
        else
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
    out += "\"";
    return out;
}

Status check_backup_db_pages(const fs::path& db_path) {
    sqlite3* raw = nullptr;
    // Without the create flag a missing file is an error, not a new empty database.
    int rc = sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Wrapped before rc is looked at: SQLite normally hands back a handle even when opening fails,
    // and that handle carries the message.
    Connection db(raw);
    if (rc != SQLITE_OK)
        return base::fail(Error("yedekteki veritabanı açılamadı", db_error(raw).text()));
    if (auto checked = check_integrity(db.get()); !checked)
        return base::fail(Error(std::string(kDamagedBackupDb), checked.error().text()));
    return {};
}

Status check_backup_db_rows(const Library& lib) {
    // The rows a restored library is listed by, read by the rules every
    // listing of the live library keeps (a merge reads the staged library the
    // same way), so nothing the restore brings in can fail them later.
    auto refuse = [](const Error& e) {
        return base::fail(Error(std::string(kUnreadableBackupRow), e.text()));
    };
    // The lists are thrown away; being able to read every row is the whole test.
    if (auto sounds = list_sounds(lib, TextRule::strict); !sounds) return refuse(sounds.error());
    if (auto hashes = list_sound_hashes(lib); !hashes) return refuse(hashes.error());
    if (auto categories = list_categories(lib); !categories) return refuse(categories.error());
    return {};
}

Status neutralize_backup_db(const fs::path& db_path) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK)
        return base::fail(Error("yedekteki veritabanı açılamadı", db_error(raw).text()));
    // Names are collected first and the statement ends with its block, so no read of sqlite_master
    // is open while the drops below change that table.
    std::vector<SchemaObjectRow> objects;
    {
        auto s = TULMO_TRY(Stmt::prepare(
            db.get(), "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view')"));
        while (TULMO_TRY(s.step()))
            objects.push_back({std::string(s.raw_text(0)), std::string(s.raw_text(1))});
    }
    for (const auto& o : objects) {
        std::string name;
        for (char c : o.name) {
            // Doubling a quote keeps the name inside its quoted identifier: t"q is dropped as
            // "t""q".
            if (c == '"') name.push_back('"');
            name.push_back(c);
        }
        std::string sql = fmt::format("DROP {} IF EXISTS \"{}\";",
                                      o.type == "trigger" ? "TRIGGER" : "VIEW", name);
        TULMO_CHECK(execute(db.get(), sql));
    }
    return {};
}

Result<StagedBackup> read_backup(const fs::path& archive_path, const fs::path& staging) {
    auto archive = TULMO_TRY(BackupArchive::open(archive_path));
    Manifest m = TULMO_TRY(read_manifest(archive));
    TULMO_CHECK(check_unpacked_total(archive, m, staging));
    fs::path db_path = staging / kDatabaseEntry;
    // The manifest holds no size or hash for the database, so it is copied without an expectation
    // and judged by the checks that follow.
    TULMO_CHECK(unpack_backup_entry(archive, kDatabaseEntry, db_path, std::nullopt));
    TULMO_CHECK(check_backup_db_pages(db_path));
    // Has to precede open_library and the row edits below: a trigger on sounds would run with
    // those updates and could change other columns or rows.
    TULMO_CHECK(neutralize_backup_db(db_path));
    auto lib = open_library(db_path);
    if (!lib) return base::fail(Error("yedekteki veritabanı açılamadı", lib.error().text()));
    TULMO_CHECK(check_backup_db_rows(*lib));
    StagedBackup staged{staging, {}};
    TULMO_CHECK(stage_sounds(archive, *lib, m, staging, staged));
    // Every sound is marked missing first and the staged ones get their paths afterwards; the
    // other order would lose those paths. A sound the manifest leaves out stays missing.
    TULMO_CHECK(mark_sounds_missing(*lib));
    TULMO_CHECK(clear_trash_rows(*lib));
    for (const auto& [id, name] : staged.files)
        TULMO_CHECK(set_sound_path(*lib, id, (staging / "sounds" / name).string()));
    // Comes after the last row change, since a later one could land in the log again.
    TULMO_CHECK(checkpoint(*lib));
    return staged;
}

Result<StagedBackup> stage_backup(const fs::path& archive, const fs::path& staging) {
    std::error_code ec;
    // Leftovers of an earlier staging must not mix with this one. A failure to remove them is not
    // reported here.
    fs::remove_all(staging, ec);
    base::create_dirs_0700(staging / "sounds");
    // Creating folders that already exist succeeds, so ec is set when the call above could not
    // make them.
    fs::create_directories(staging / "sounds", ec);
    if (ec) return base::fail(Error(ec.message()));
    auto staged = read_backup(archive, staging);
    // The outcome of this removal is ignored, so the caller gets the error of the read itself.
    if (!staged) fs::remove_all(staging, ec);
    return staged;
}

}  // namespace tulmo::core
