/*
 * Walks the sound rows in id order and brings each file lying outside the store folder into it.
 * The source is the row's own path or, when nothing is there, a match by size and hash in the
 * recycle bin; a row with neither goes into the report and keeps its values. The file is stored
 * before its row is updated, so an error in between leaves the row on its old path. While a stored
 * name is chosen, path_used_by_other_sound asks the database who owns a path.
 */
#include "store/import.h"

#include <fmt/format.h>

#include "base/log.h"

#include "store/blake3.h"
#include "store/sound_store.h"
#include "store/sounds.h"

namespace fs = std::filesystem;

namespace tulmo::core {

bool path_used_by_other_sound(const Library& lib, std::int64_t own_id, const fs::path& path) {
    auto canonical = canonical_path(path);
    if (!canonical) return false;
    auto found = find_sound_by_path(lib, *canonical);
    // A failed lookup gives the same answer as a path without a row: not used.
    if (!found || !*found) return false;
    return (*found)->id != own_id;
}

namespace {

Result<std::vector<SoundFileRow>> sound_file_rows(const Library& lib) {
    auto s = TULMO_TRY(
        Stmt::prepare(lib.db(), "SELECT id, name, path, hash, file_size FROM sounds ORDER BY id"));
    std::vector<SoundFileRow> out;
    while (TULMO_TRY(s.step())) {
        SoundFileRow r;
        r.id = TULMO_TRY(s.get_int(0));
        r.name = TULMO_TRY(s.get_text(1));
        r.path = TULMO_TRY(s.get_text(2));
        r.hash = TULMO_TRY(s.get_text(3));
        r.file_size = TULMO_TRY(s.get_int(4));
        out.push_back(std::move(r));
    }
    return out;
}

bool can_query(const std::string& path) {
    // The system would end the path at the first NUL and so look at a different file.
    if (path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    // A directory passes as well; hashing it then fails and ends the pass.
    return fs::exists(fs::status(path, ec));
}

}  // namespace

Result<AdoptReport> adopt_files_into_store(const Library& lib) {
    AdoptReport report;
    if (!lib.store_folder) return report;
    const fs::path& store = *lib.store_folder;
    // The rows are read in full first, so no SELECT is still stepping while the loop updates the
    // same table.
    for (const SoundFileRow& row : TULMO_TRY(sound_file_rows(lib))) {
        if (path_in_folder(store, row.path)) continue;
        fs::path source;
        bool rescued = false;
        if (can_query(row.path)) {
            source = row.path;
        } else if (auto found =
                       find_in_recycle_bin(static_cast<std::uint64_t>(row.file_size), row.hash)) {
            source = *found;
            rescued = true;
        } else {
            report.missing.emplace_back(row.id, row.name);
            continue;
        }
        // Hashed anew, since the row's hash may be stale; the new value goes both to store_file
        // and into the row.
        std::string hash = TULMO_TRY(hash_file_blake3(source));
        fs::path stored = TULMO_TRY(store_file(store, source, hash, [&](const fs::path& p) {
            return path_used_by_other_sound(lib, row.id, p);
        }));
        std::string stored_text = TULMO_TRY(canonical_path(stored));
        std::error_code ec;
        auto size = fs::file_size(stored, ec);
        // An unreadable size is no reason to stop: the row keeps the size it had.
        std::int64_t file_size = ec ? row.file_size : static_cast<std::int64_t>(size);
        TULMO_CHECK(execute(lib.db(),
                            "UPDATE sounds SET path = ?1, hash = ?2, file_size = ?3 WHERE id = ?4",
                            {stored_text, hash, file_size, row.id}));
        if (rescued) {
            base::logf("kütüphane: #{} Geri Dönüşüm Kutusu'ndan kurtarıldı", row.id);
            ++report.rescued;
        } else {
            ++report.copied;
        }
    }
    return report;
}

}  // namespace tulmo::core
