/*
 * Moves sounds into the trash table and back, and deletes their files when an entry is purged.
 * Trashing saves the sounds row as a JSON object, with the layers under "_layers", and then
 * deletes the live rows in the same transaction. Restoring checks the file and the path first,
 * drops references that no longer hold, fits the saved members to the present columns and inserts
 * the row again. Purging removes the entry before it looks at files, because the test for other
 * users of a file reads the same trash table. Pruning selects ids and purges them one by one.
 */
#include "store/trash.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/clock.h"
#include "base/json_read.h"
#include "base/unicode.h"

#include "store/file_ops.h"
#include "store/layers_rows.h"
#include "store/settings_rows.h"
#include "store/sound_store.h"
#include "store/sounds.h"

namespace fs = std::filesystem;

namespace tulmo::core {

namespace {

// The saved-row object of the sound's whole row, every column by its name.
Result<Json> saved_row(const Library& lib, std::int64_t id) {
    // Selecting every column means that a column added to sounds later is saved without a change
    // here.
    auto s = TULMO_TRY(Stmt::prepare(lib.db(), "SELECT * FROM sounds WHERE id = ?1", {id}));
    if (!TULMO_TRY(s.step())) return base::fail(sound_not_found(id));
    Json row = Json::object();
    for (int i = 0; i < s.column_count(); ++i) {
        // Starts as JSON null, which is what a NULL column keeps.
        Json v;
        switch (s.column_type(i)) {
            case SQLITE_INTEGER:
                v = s.raw_int(i);
                break;
            case SQLITE_FLOAT:
                v = base::json_float_value(s.raw_float(i));
                break;
            case SQLITE_TEXT:
                // JSON text has to be valid UTF-8, which SQLite does not enforce for its text
                // columns.
                v = base::sanitize_utf8(s.raw_text(i));
                break;
            default:
                break;  // NULL and BLOB
        }
        row[s.column_name(i)] = std::move(v);
    }
    return row;
}

// An existing file that is not a folder (links followed).
bool names_file(const std::string& path) {
    // System calls stop at a NUL character, so such a path would test a different, shorter name.
    if (path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

// A missing or undecodable list counts as no layers, so a damaged row does not stop a purge.
std::vector<Layer> layers_of(const Json& row) {
    if (!row.is_object()) return {};
    auto it = row.find("_layers");
    if (it == row.end()) return {};
    auto layers = decode_layer_list(*it);
    return layers ? std::move(*layers) : std::vector<Layer>();
}

struct TrashRow {
    std::string path;
    std::string row;
};

Result<std::optional<TrashRow>> read_trash_row(const Library& lib, std::int64_t id) {
    auto s = TULMO_TRY(Stmt::prepare(lib.db(), "SELECT path, row FROM trash WHERE id = ?1", {id}));
    if (!TULMO_TRY(s.step())) return std::optional<TrashRow>();
    TrashRow r;
    r.path = TULMO_TRY(s.get_text(0));
    r.row = TULMO_TRY(s.get_text(1));
    return std::optional<TrashRow>(std::move(r));
}

}  // namespace

Result<bool> move_sound_to_trash(const Library& lib, std::int64_t id) {
    auto sound = TULMO_TRY(get_sound(lib, id));
    if (!sound) return false;
    // Records the pack sound as skipped; restore_trash_entry takes the record out again. Both ids
    // are needed to name a pack sound, and IGNORE allows the pair to be there already.
    if (sound->pack_id && sound->remote_id) {
        TULMO_CHECK(execute(lib.db(),
                            "INSERT OR IGNORE INTO pack_skips (pack_id, remote_id) VALUES (?1, ?2)",
                            {*sound->pack_id, *sound->remote_id}));
    }
    // The row and its layers must be read before the transaction below deletes them.
    Json row = TULMO_TRY(saved_row(lib, id));
    auto layers = TULMO_TRY(get_sound_layers(lib, id));
    if (!layers.empty()) row["_layers"] = layer_list_to_json(layers);
    const std::string row_text = compact_json_text(row);

    return in_transaction(lib.db(), [&]() -> Result<bool> {
        // Frees the id when an older entry holds it, since ids of deleted sounds can be used
        // again. The inner MIN is the lowest id in the trash, the outer one caps it at 0. With
        // only 7 present, 7 becomes -1; the next time, with -1 and 7 present, 7 becomes -2. This
        // must run before the INSERT, which needs the id.
        TULMO_CHECK(execute(lib.db(),
                            "UPDATE trash SET id = (SELECT MIN(MIN(id), 0) - 1 FROM trash) "
                            "WHERE id = ?1",
                            {id}));
        TULMO_CHECK(execute(
            lib.db(),
            "INSERT INTO trash (id, name, path, deleted_ms, row) VALUES (?1, ?2, ?3, ?4, ?5)",
            {id, sound->name, sound->path, base::now_ms(), row_text}));
        std::int64_t deleted =
            TULMO_TRY(execute(lib.db(), "DELETE FROM sounds WHERE id = ?1", {id}));
        TULMO_CHECK(execute(lib.db(), "DELETE FROM sound_layers WHERE sound_id = ?1", {id}));
        return deleted > 0;
    });
}

Result<std::vector<TrashEntry>> list_trash(const Library& lib) {
    auto s = TULMO_TRY(Stmt::prepare(
        lib.db(), "SELECT id, name, path, deleted_ms, row FROM trash ORDER BY deleted_ms DESC"));
    std::vector<TrashEntry> out;
    while (TULMO_TRY(s.step())) {
        TrashEntry e;
        e.id = TULMO_TRY(s.get_int(0));
        e.name = TULMO_TRY(s.get_text(1));
        std::string path = TULMO_TRY(s.get_text(2));
        e.deleted_ms = TULMO_TRY(s.get_int(3));
        std::string row = TULMO_TRY(s.get_text(4));
        // Row text that does not parse, or a duration that is not an integer, does not fail the
        // listing; the entry is still shown.
        if (auto v = parse_json_text(row); v && v->is_object()) {
            if (auto it = v->find("duration_ms"); it != v->end()) {
                e.duration_ms = base::read_i64(*it).value_or(0);
            }
        }
        // Looks at the disk on each call and at the file alone. A restore can still be refused,
        // for instance when the library already has the path.
        e.restorable = names_file(path);
        out.push_back(std::move(e));
    }
    return out;
}

// The outer optional says whether the row exists; each half of the pair is empty when its own
// column is NULL.
Result<std::optional<PackLink>> get_sound_pack_link(sqlite3* db, std::int64_t sound_id) {
    auto s = TULMO_TRY(
        Stmt::prepare(db, "SELECT pack_id, remote_id FROM sounds WHERE id = ?1", {sound_id}));
    if (!TULMO_TRY(s.step())) return std::optional<PackLink>();
    PackLink link(TULMO_TRY(s.get_opt_text(0)), TULMO_TRY(s.get_opt_text(1)));
    return std::optional<PackLink>(std::move(link));
}

namespace {

// Restoring needs a real object, so a row such as [1] is an error here, whereas list_trash and
// purge_trash_entry carry on without it.
Result<Json> parse_saved_object(const std::string& text) {
    Json v = TULMO_TRY(base::parse_json(text));
    if (!v.is_object()) return base::fail(base::json_invalid_type(v, "a map"));
    return v;
}

// Sets a member to null when its reference no longer holds.
Status drop_stale(sqlite3* db, Json& row, const char* key, std::string_view query, bool clash) {
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) return {};
    bool exists = TULMO_TRY(value_row_exists(db, query, *it));
    // A hotkey is dropped when another sound holds it; a reference when its
    // row is gone.
    if (exists == clash) *it = nullptr;
    return {};
}

Result<std::vector<std::string>> sound_column_names(sqlite3* db) {
    auto s = TULMO_TRY(Stmt::prepare(db, "SELECT name FROM pragma_table_info('sounds')"));
    std::vector<std::string> out;
    while (TULMO_TRY(s.step())) out.push_back(TULMO_TRY(s.get_text(0)));
    return out;
}

// The empty alternative becomes SQL NULL; the others are passed on with their own type.
SqlArg restore_arg(const RestoreValue& v) {
    return std::visit(
        [](const auto& x) -> SqlArg {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return SqlArg(nullptr);
            } else {
                return SqlArg(x);
            }
        },
        v);
}

}  // namespace

Result<std::int64_t> restore_trash_entry(const Library& lib, std::int64_t trash_id) {
    sqlite3* db = lib.db();
    auto entry = TULMO_TRY(read_trash_row(lib, trash_id));
    if (!entry) return base::fail("çöp kutusunda böyle bir ses yok");
    // The checks up to the transaction only read, so a refused restore leaves the entry as it was.
    if (!names_file(entry->path)) return base::fail("sesin dosyası artık yok, geri yüklenemez");
    if (TULMO_TRY(find_sound_by_path(lib, entry->path))) {
        return base::fail("bu ses zaten kütüphanede");
    }
    Json row = TULMO_TRY(parse_saved_object(entry->row));
    std::vector<Layer> layers;
    // "_layers" is not a column of sounds, so it is taken out before the column values are
    // collected. A list that cannot be decoded restores the sound without layers.
    if (auto it = row.find("_layers"); it != row.end()) {
        if (auto l = decode_layer_list(*it)) layers = std::move(*l);
        row.erase(it);
    }
    TULMO_CHECK(drop_stale(db, row, "hotkey", "SELECT 1 FROM sounds WHERE hotkey = ?1", true));
    TULMO_CHECK(
        drop_stale(db, row, "category_id", "SELECT 1 FROM categories WHERE id = ?1", false));
    TULMO_CHECK(drop_stale(db, row, "pack_id", "SELECT 1 FROM packs WHERE id = ?1", false));

    std::int64_t wanted = trash_id;
    // The saved id can differ from the entry's id: an entry moved to -1 may still hold a row with
    // id 7, and 7 is the one to try. If a live sound has it, the member is erased and SQLite
    // assigns a new id.
    if (auto it = row.find("id"); it != row.end()) wanted = base::read_i64(*it).value_or(trash_id);
    if (TULMO_TRY(get_sound(lib, wanted))) row.erase("id");

    // Saved members are matched against the columns the table has now: one without a column is
    // left out, and a column without a member takes its default.
    auto pairs = collect_restore_values(row, TULMO_TRY(sound_column_names(db)));
    std::string columns, placeholders;
    auto quoted = quote_column_names(pairs);
    auto marks = numbered_placeholders(pairs.size());
    // Names and placeholders are joined in the order of pairs, which the binding loop below relies
    // on.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) {
            columns += ", ";
            placeholders += ", ";
        }
        columns += quoted[i];
        placeholders += marks[i];
    }
    const std::string insert =
        fmt::format("INSERT INTO sounds ({}) VALUES ({})", columns, placeholders);

    return in_transaction(db, [&]() -> Result<std::int64_t> {
        auto s = TULMO_TRY(Stmt::prepare_only(db, insert));
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // SQLite numbers parameters from 1.
            TULMO_CHECK(s.bind(static_cast<int>(i + 1), restore_arg(pairs[i].second)));
        }
        TULMO_CHECK(s.run());
        // Must be read before the layer inserts, since each of those would replace the last insert
        // id.
        std::int64_t new_id = last_insert_id(db);
        TULMO_CHECK(execute(db, "DELETE FROM trash WHERE id = ?1", {trash_id}));
        for (const Layer& l : layers) {
            // A layer whose file has gone is left out without failing the restore.
            if (!names_file(l.path)) continue;
            TULMO_CHECK(execute(db,
                                "INSERT OR REPLACE INTO sound_layers (sound_id, idx, kind, path, "
                                "gain_db, muted) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                {new_id, l.idx, l.kind, l.path, l.gain_db, flag(l.muted)}));
        }
        // Reads the link from the new row, not the saved one. If pack_id was dropped as stale, the
        // link is incomplete and the skip record stays.
        if (auto link = TULMO_TRY(get_sound_pack_link(db, new_id));
            link && link->first && link->second) {
            TULMO_CHECK(execute(db, "DELETE FROM pack_skips WHERE pack_id = ?1 AND remote_id = ?2",
                                {*link->first, *link->second}));
        }
        return new_id;
    });
}

namespace {

// Whether a live sound or another trash entry still refers to the file.
Result<bool> file_in_use(const Library& lib, const std::string& path) {
    // A caller that asks on behalf of a trash entry must have deleted that entry first, or it
    // would find itself.
    if (TULMO_TRY(find_sound_by_path(lib, path))) return true;
    auto s = TULMO_TRY(Stmt::prepare(lib.db(), "SELECT 1 FROM trash WHERE path = ?1", {path}));
    return s.step();
}

}  // namespace

Result<bool> purge_trash_entry(const Library& lib, std::int64_t trash_id) {
    auto entry = TULMO_TRY(read_trash_row(lib, trash_id));
    if (!entry) return false;
    // Goes first so that file_in_use below does not count this entry as a user of its own file.
    TULMO_CHECK(execute(lib.db(), "DELETE FROM trash WHERE id = ?1", {trash_id}));

    std::vector<Layer> layers;
    if (auto row = parse_json_text(entry->row)) layers = layers_of(*row);
    for (const Layer& l : layers) {
        // Each path is tested by itself, because the list comes from saved text and may point
        // anywhere. A failed removal is ignored and the purge goes on.
        if (is_layer_file(l.path)) {
            std::error_code ec;
            fs::remove(l.path, ec);
        }
    }
    // Only a folder inside the layers folder goes, and only when empty: a
    // hand-edited layer path must not take any other folder with it.
    if (!layers.empty()) {
        // Only the first layer's folder is considered, and only after the files are gone, since it
        // has to be empty.
        fs::path folder = fs::path(layers.front().path).parent_path();
        if (is_layer_folder(folder)) (void)remove_empty_folder(folder);
    }

    if (TULMO_TRY(file_in_use(lib, entry->path))) return true;
    // Without a store folder there is nothing to compare the path with, so the file is left in
    // place.
    if (!lib.store_folder) return true;
    // The file that would go is the one the path resolves to; when that differs
    // from the stored text (a link), it must be unused under its own name too.
    auto real = canonical_path(entry->path);
    if (!real) return true;
    // For music/link.wav pointing to sounds/target.wav, the entry holds the first name while a
    // live sound may hold the second.
    if (*real != entry->path && TULMO_TRY(file_in_use(lib, *real))) return true;
    // The folder test and the removal both use the resolved path, so a link outside the store
    // stays and its target inside the store goes.
    if (path_in_folder(*lib.store_folder, *real)) {
        std::error_code ec;
        fs::remove(*real, ec);
    }
    return true;
}

Result<std::int64_t> prune_trash(const Library& lib, bool all) {
    std::string sql = "SELECT id FROM trash";
    if (!all) {
        std::int64_t cutoff = base::now_ms() - kTrashMaxAgeMs;
        // Either condition is enough: a recent entry still expires when 200 newer ones exist, and
        // an old one expires even in a nearly empty trash.
        sql = fmt::format(
            "SELECT id FROM trash WHERE deleted_ms < {} OR id NOT IN (SELECT id FROM trash ORDER "
            "BY deleted_ms DESC LIMIT {})",
            cutoff, kTrashKeep);
    }
    std::vector<std::int64_t> ids;
    {
        // The inner block ends the SELECT before the purges start deleting from the table it
        // reads.
        auto s = TULMO_TRY(Stmt::prepare(lib.db(), sql));
        while (TULMO_TRY(s.step())) ids.push_back(TULMO_TRY(s.get_int(0)));
    }
    // A failed purge stops the loop; the entries after it stay for a later run.
    for (std::int64_t id : ids) TULMO_CHECK(purge_trash_entry(lib, id));
    return static_cast<std::int64_t>(ids.size());
}

Status clear_trash(const Library& lib) {
    // Deletes rows only. Unlike prune_trash with all set, it leaves the sound and layer files on
    // disk.
    TULMO_CHECK(execute(lib.db(), "DELETE FROM trash"));
    return {};
}

Status mark_all_paths_missing(const Library& lib) {
    // Appending the id keeps the paths distinct: sound 7 gets "<yok>7".
    TULMO_CHECK(execute(lib.db(), "UPDATE sounds SET path = '<yok>' || id"));
    return {};
}

}  // namespace tulmo::core
