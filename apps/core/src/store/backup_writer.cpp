#include "store/backup_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>

#include <sqlite3.h>

#include "base/clock.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/unicode.h"

#include "protocol/version.h"
#include "store/backup_manifest.h"
#include "store/backup_zip.h"
#include "store/blake3.h"
#include "store/file_ops.h"
#include "store/sound_store.h"
#include "store/sounds.h"

namespace fs = std::filesystem;

namespace tulmo::core {

using base::Error;
using base::Result;
using base::Status;

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// The extension of a path by the rule that a name beginning with its only
// dot has none.
std::optional<std::string> path_extension(const fs::path& p) {
    std::string name = p.filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

Status make_backups_dir(const fs::path& dir) {
    base::create_dirs_0700(dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return base::fail(Error(ec.message()));
    return {};
}

std::string random_tag() {
    std::random_device rd;
    std::uint64_t v = (std::uint64_t{rd()} << 32) ^ rd();
    return fmt::format("{:016x}", v);
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// A sound whose packed bytes differ from its stored hash.
struct HashFix {
    std::int64_t id;
    std::string hash;
};

// Writes the true digests into the packed copy's rows, so that manifest,
// database and bytes agree.
Status fix_snapshot_hashes(const fs::path& snapshot, const std::vector<HashFix>& fixes) {
    if (fixes.empty()) return {};
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(snapshot.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) return base::fail(db_error(raw));
    return in_transaction(db.get(), [&]() -> Status {
        for (const auto& f : fixes)
            TULMO_CHECK(
                execute(db.get(), "UPDATE sounds SET hash = ?1 WHERE id = ?2", {f.hash, f.id}));
        return {};
    });
}

Status pack_file(ZipWriter& zip, const fs::path& path) {
    auto file = FileHandle::open_read(path);
    if (!file)
        return base::fail(
            base::errno_error(fmt::format("okunamadı: {}", path.string()), file.error()));
    std::vector<std::uint8_t> piece(8192);
    for (;;) {
        auto n = file->read(piece);
        if (!n)
            return base::fail(
                base::errno_error(fmt::format("okunamadı: {}", path.string()), n.error()));
        if (*n == 0) return {};
        TULMO_CHECK(zip.write(std::span(piece.data(), *n)));
    }
}

// Everything between creating the temporary file and closing it.
Result<std::pair<std::vector<Entry>, std::vector<std::int64_t>>> write_archive(
    const LibrarySnapshot& snapshot, const fs::path& tmp) {
    auto zip = TULMO_TRY(ZipWriter::create(tmp));
    std::vector<Entry> entries;
    std::vector<std::int64_t> missing;
    std::vector<HashFix> fixes;
    for (const SoundHashRow& row : snapshot.sounds()) {
        // Only regular files are read (a device or a pipe named by a row would
        // never end), and a file larger than a restore unpacks would make the
        // whole backup unrestorable: both are left out like unreadable ones.
        std::error_code ec;
        bool regular = fs::is_regular_file(row.path, ec);
        std::uintmax_t size = regular ? fs::file_size(row.path, ec) : 0;
        if (!regular || ec || size > kMaxSoundEntryBytes) {
            missing.push_back(row.id);
            continue;
        }
        auto bytes = read_whole_file(row.path);
        if (!bytes || bytes->size() > kMaxSoundEntryBytes) {
            missing.push_back(row.id);
            continue;
        }
        std::string name = fmt::format("sounds/{}.{}", row.id, backup_entry_extension(row.path));
        std::string digest = blake3_hex(*bytes);
        if (digest != row.hash) {
            base::logf(
                "yedek: #{} dosyası kayıtlı özetiyle uyuşmuyor, yedeğe gerçek özetiyle alındı",
                row.id);
            fixes.push_back({row.id, digest});
        }
        TULMO_CHECK(zip.begin_entry(name));
        TULMO_CHECK(zip.write(*bytes));
        TULMO_CHECK(zip.end_entry());
        entries.push_back({row.id, std::move(name), std::move(digest), bytes->size()});
    }
    TULMO_CHECK(fix_snapshot_hashes(snapshot.path(), fixes));
    TULMO_CHECK(zip.begin_entry(kDatabaseEntry));
    TULMO_CHECK(pack_file(zip, snapshot.path()));
    TULMO_CHECK(zip.end_entry());
    Manifest m{kBackupFormat, std::string(kCoreVersion), base::now_ms(),
               static_cast<std::uint64_t>(kSchemaVersion), entries};
    std::string text = manifest_to_json(m);
    TULMO_CHECK(zip.begin_entry(kManifestEntry));
    TULMO_CHECK(
        zip.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    TULMO_CHECK(zip.end_entry());
    TULMO_CHECK(zip.finish());
    return std::pair(std::move(entries), std::move(missing));
}

}  // namespace

Result<fs::path> backup_file_path(std::string_view path) {
    if (path.empty()) return base::fail("yedek dosyası yolu boş");
    fs::path p(path);
    if (auto ext = path_extension(p); ext && ascii_iequals(*ext, kBackupExtension)) return p;
    return fs::path(std::string(path) + "." + std::string(kBackupExtension));
}

Result<fs::path> auto_backup_path(const fs::path& data_dir) {
    fs::path dir = data_dir / "backups";
    TULMO_CHECK(make_backups_dir(dir));
    return dir / fmt::format("otomatik-{}.{}", base::now_ms(), kBackupExtension);
}

std::string backup_entry_extension(std::string_view stored_path) {
    fs::path p(stored_path);
    if (p.filename() == "..") return "bin";
    return store_extension(p);
}

LibrarySnapshot::LibrarySnapshot(LibrarySnapshot&& o) noexcept
    : m_path(std::exchange(o.m_path, fs::path())), m_sounds(std::move(o.m_sounds)) {}

LibrarySnapshot::~LibrarySnapshot() {
    if (!m_path.empty()) remove_quietly(m_path);
}

namespace {

// The text columns a restore reads strictly (the sound's path is rewritten by
// every restore and is left as it is).
constexpr std::pair<std::string_view, std::string_view> kCheckedTexts[] = {
    {"sounds", "name"},
    {"sounds", "hotkey"},
    {"sounds", "origin"},
    {"sounds", "target"},
    {"sounds", "effects"},
    {"sounds", "transcript"},
    {"sounds", "transcript_lang"},
    {"sounds", "transcript_state"},
    {"sounds", "pack_id"},
    {"sounds", "remote_id"},
    {"sounds", "kind"},
    {"categories", "name"},
    {"categories", "color"},
};

// A library can hold a value that is not text (a name restored before
// backups were checked, a hand edit); it lists such values mended. Its
// backup carries the same mended text, so that a restore, which refuses
// values that are not text, takes its own backups back.
Status mend_snapshot_texts(const fs::path& snapshot) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(snapshot.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) return base::fail(db_error(raw));
    for (const auto& [table, column] : kCheckedTexts) {
        std::vector<std::pair<std::int64_t, std::string>> mended;
        {
            auto s = TULMO_TRY(Stmt::prepare(
                db.get(), fmt::format("SELECT rowid, \"{0}\" FROM \"{1}\" WHERE typeof(\"{0}\") "
                                      "IN ('text', 'blob')",
                                      column, table)));
            while (TULMO_TRY(s.step())) {
                if (s.column_type(1) == SQLITE_TEXT && base::valid_utf8(s.raw_text(1))) continue;
                mended.emplace_back(s.raw_int(0), base::sanitize_utf8(s.raw_text(1)));
            }
        }
        for (const auto& [rowid, text] : mended) {
            auto sql = fmt::format("UPDATE \"{}\" SET \"{}\" = ?1 WHERE rowid = ?2", table, column);
            if (auto u = execute(db.get(), sql, {text, rowid}); !u) {
                base::logf("yedek: {} #{} {} onarılamadı: {}", table, rowid, column,
                           u.error().text());
            }
        }
    }
    return {};
}

}  // namespace

Result<LibrarySnapshot> snapshot_library(const Library& lib, const fs::path& backups_dir) {
    TULMO_CHECK(make_backups_dir(backups_dir));
    // The tag keeps two snapshots taken in one millisecond (two exports at
    // once) from replacing, and then removing, each other's file.
    fs::path path = backups_dir / fmt::format("snapshot-{}-{}.db", base::now_ms(), random_tag());
    remove_quietly(path);
    if (auto v = vacuum_into(lib, path); !v) {
        remove_quietly(path);
        return base::fail(std::move(v).error());
    }
    if (auto m = mend_snapshot_texts(path); !m) {
        remove_quietly(path);
        return base::fail(std::move(m).error());
    }
    auto rows = list_sound_hashes(lib);
    if (!rows) {
        remove_quietly(path);
        return base::fail(std::move(rows).error());
    }
    (void)platform::set_mode(path, 0600);
    return LibrarySnapshot(std::move(path), std::move(*rows));
}

bool is_export_part_name(std::string_view name) {
    constexpr std::string_view suffix = ".tulmo.part";
    constexpr std::size_t kTag = 16;
    if (!name.ends_with(suffix) || name.size() < suffix.size() + kTag + 2) return false;
    std::string_view rest = name.substr(0, name.size() - suffix.size());
    std::string_view tag = rest.substr(rest.size() - kTag);
    return rest[rest.size() - kTag - 1] == '.' && std::ranges::all_of(tag, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

namespace {

// A part file untouched this long, with no export holding its lock, was left
// by a core that was killed; the grace covers the instant between creating a
// part file and locking it.
constexpr auto kLeftoverAge = std::chrono::seconds(10);

}  // namespace

void remove_export_leftovers(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        if (!is_export_part_name(p.filename().string())) continue;
        std::error_code e2;
        if (!fs::is_regular_file(fs::symlink_status(p, e2))) continue;
        auto when = fs::last_write_time(p, e2);
        if (e2 || now - when < kLeftoverAge) continue;
        auto f = platform::File::open_read(p);
        if (!f) continue;
        auto locked = f->try_lock();
        if (!locked || !*locked) continue;  // a live export's
        if (fs::remove(p, e2)) base::logf("yedek: yarım kalmış dosya silindi: {}", p.string());
    }
}

Result<BackupResult> write_backup_zip(const LibrarySnapshot& snapshot,
                                      const fs::path& destination) {
    const fs::path folder =
        destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    remove_export_leftovers(folder);
    // Each export has its own part file, made exclusively and locked while it
    // is written, so that two exports to one destination never share one and
    // a leftover of a killed core can be told from a live export's.
    fs::path tmp;
    platform::File claim;
    for (int attempt = 0;; ++attempt) {
        tmp =
            folder / fmt::format("{}.{}.tulmo.part", destination.filename().string(), random_tag());
        auto made = platform::File::create_new(tmp, 0600);
        if (made) {
            claim = std::move(*made);
            break;
        }
        if (made.error() != EEXIST || attempt == 8) {
            return base::fail(
                base::errno_error(fmt::format("yazılamadı: {}", tmp.string()), made.error()));
        }
    }
    (void)claim.try_lock();
    auto written = write_archive(snapshot, tmp);
    if (!written) {
        remove_quietly(tmp);
        return base::fail(std::move(written).error());
    }
    std::error_code ec;
    fs::rename(tmp, destination, ec);
    if (ec) {
        // The finished archive stays under its part name, for the user to
        // rescue; the next export to this folder clears it.
        return base::fail(
            Error(fmt::format("yedek yerine konamadı: {}", destination.string()), ec.message()));
    }
    sync_folder(folder);
    BackupResult result;
    result.path = base::sanitize_utf8(destination.string());
    result.sounds = written->first.size();
    result.missing = std::move(written->second);
    auto size = fs::file_size(destination, ec);
    result.bytes = ec ? 0 : size;
    return result;
}

void prune_auto_backups(const fs::path& data_dir) {
    std::error_code ec;
    fs::directory_iterator it(data_dir / "backups", ec);
    if (ec) return;
    std::vector<fs::path> kept;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!base::valid_utf8(name)) continue;
        if (name.starts_with("otomatik-") && name.ends_with(".tulmo")) kept.push_back(it->path());
    }
    std::sort(kept.begin(), kept.end());
    for (std::size_t i = 0; i + kAutoBackupsKept < kept.size(); ++i) remove_quietly(kept[i]);
}

}  // namespace tulmo::core
