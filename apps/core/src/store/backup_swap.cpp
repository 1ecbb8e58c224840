/*
 * Replaces the live library with a staged one through a chain of renames that can be undone.
 * swap_in_restored_library makes the old folder, moves the live files aside, moves the staged ones
 * in, then opens the database and adjusts its rows. Each rename that succeeds is added to one
 * MoveRecord, and the first step that fails hands that record and its error to roll_back. Old
 * files are deleted after the last step has passed, so until then a failure can still be undone.
 */
#include "store/backup_swap.h"

#include <cerrno>

#include "base/clock.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/unicode.h"

#include "store/sound_store.h"
#include "store/sounds.h"

namespace fs = std::filesystem;

namespace tulmo::core {

using base::Error;
using base::Result;
using base::Status;

namespace {

#ifdef TULMO_TEST_HOOKS
swap_testing::FaultHook& fault_hook() {
    static swap_testing::FaultHook hook;
    return hook;
}
#endif

int injected_fault(std::string_view step, const fs::path& path) {
#ifdef TULMO_TEST_HOOKS
    if (fault_hook()) return fault_hook()(step, path);
#else
    (void)step;
    (void)path;
#endif
    return 0;
}

// The hook sees the item's current place, so in a rollback that is the place it had been moved to.
// An injected errno uses the generic category, which gives it the system's usual text.
std::error_code rename_step(std::string_view step, const fs::path& from, const fs::path& to) {
    if (int err = injected_fault(step, from)) return std::error_code(err, std::generic_category());
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

Error move_error(const fs::path& from, const fs::path& to, const std::error_code& ec) {
    return Error(fmt::format("taşınamadı: {} → {}", from.string(), to.string()), ec.message());
}

void remove_all_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

SwapError roll_back(const MoveRecord& record, const fs::path& old_folder, Error cause) {
    std::vector<std::string> stuck;
    for (auto it = record.rbegin(); it != record.rend(); ++it) {
        const auto& [source, target] = *it;
        if (auto ec = rename_step("rollback", target, source))
            stuck.push_back(
                fmt::format("{} → {}: {}", target.string(), source.string(), ec.message()));
    }
    if (stuck.empty()) {
        // Everything moved aside has left the folder by now, so no library file goes with it; a
        // folder given as keep_old is removed here too.
        remove_all_quietly(old_folder);
        return SwapError{std::move(cause), std::nullopt};
    }
    base::logf("geri yükleme: geri alma tamamlanamadı, eski kütüphane korunuyor: {}",
               old_folder.string());
    std::string lines;
    for (const auto& s : stuck) lines += (lines.empty() ? "" : "; ") + s;
    base::logf("geri yükleme: geri alınamayanlar: {}", lines);
    Error e(fmt::format("geri alma tamamlanamadı; eski kütüphanen silinmedi, şurada duruyor: {}",
                        old_folder.string()));
    e.add_cause(cause.message());
    for (const auto& c : cause.causes()) e.add_cause(c);
    return SwapError{std::move(e), old_folder};
}

Status point_sounds_at_files(const Library& lib, const StagedBackup& staged,
                             const fs::path& live_sounds) {
    // Runs after the sounds folder has moved in, since canonical_path needs the file at its final
    // place. A missing file or a missing row ends the loop with an error, and the caller then
    // rolls back.
    for (const auto& [id, name] : staged.files) {
        fs::path file = live_sounds / name;
        if (int err = injected_fault("set_path", file))
            return base::fail(base::errno_error(sound_not_found(id), err));
        auto stored = TULMO_TRY(canonical_path(file));
        TULMO_CHECK(set_sound_path(lib, id, stored));
    }
    return {};
}

// A backup's layer rows may name any file (a hand-made or foreign archive):
// only those inside this data folder's layers folder stay, the rule every
// layer write keeps, so that nothing outside is listed or mixed.
Status drop_outside_layer_rows(const Library& lib, const fs::path& layers) {
    // Rows are collected first and deleted once the SELECT is finalized, so the table does not
    // change under a running query.
    std::vector<std::pair<std::int64_t, std::int64_t>> outside;
    {
        auto s = TULMO_TRY(Stmt::prepare(lib.db(), "SELECT sound_id, idx, path FROM sound_layers"));
        while (TULMO_TRY(s.step())) {
            const std::string path = TULMO_TRY(s.get_text(2));
            // System calls end a path at its first NUL, so text holding one could pass the folder
            // check as one path and open as another.
            if (path.find('\0') == std::string::npos && lies_in_layers_folder(layers, path)) {
                continue;
            }
            base::logf(
                "geri yükleme: katman satırı atıldı (#{} katman {}), yolu katman klasörü "
                "dışında: {}",
                TULMO_TRY(s.get_int(0)), TULMO_TRY(s.get_int(1)), base::sanitize_utf8(path));
            outside.emplace_back(TULMO_TRY(s.get_int(0)), TULMO_TRY(s.get_int(1)));
        }
    }
    for (const auto& [sound, idx] : outside) {
        TULMO_CHECK(execute(lib.db(), "DELETE FROM sound_layers WHERE sound_id = ?1 AND idx = ?2",
                            {sound, idx}));
    }
    return {};
}

Result<Library> open_restored(const fs::path& db_path) {
    if (int err = injected_fault("open", db_path))
        return base::fail(
            base::errno_error(fmt::format("kütüphane açılamadı: {}", db_path.string()), err));
    return open_library(db_path);
}

std::string missing_db_text(const fs::path& p) {
    return fmt::format("geri yüklenecek veritabanı yok: {}", p.string());
}

}  // namespace

Status move_if_present(const fs::path& source, const fs::path& target, MoveRecord& record) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present and is moved.
    auto st = fs::symlink_status(source, ec);
    if (ec || !fs::exists(st)) return {};
    if (auto err = rename_step("move", source, target))
        return base::fail(move_error(source, target, err));
    // Recorded after the rename has succeeded, so a rollback does not try to return something that
    // stayed in place.
    record.emplace_back(source, target);
    return {};
}

std::expected<Library, SwapError> swap_in_restored_library(
    const StagedBackup& staged, const fs::path& data_dir, const std::optional<fs::path>& keep_old) {
    const fs::path staged_db = staged.dir / kDatabaseEntry;
    std::error_code ec;
    if (!fs::is_regular_file(staged_db, ec))
        return std::unexpected(SwapError{Error(missing_db_text(staged_db)), std::nullopt});

    const fs::path old_folder =
        keep_old.value_or(data_dir / fmt::format("restore-old-{}", base::now_ms()));
    base::create_dirs_0700(old_folder);
    // Accepts a folder that already exists and supplies the error code checked next; nothing has
    // moved yet, so a failure here needs no rollback.
    fs::create_directories(old_folder, ec);
    if (ec) return std::unexpected(SwapError{Error(ec.message()), std::nullopt});

    MoveRecord record;
    const fs::path live_db = data_dir / kDatabaseEntry;
    const fs::path live_sounds = data_dir / "sounds";
    bool opened = false;
    // The lambda gives the checking macros a scope to return from, so every failure reaches the
    // single rollback below. The opened library is local to it and is gone before any file moves
    // back.
    auto steps = [&]() -> Result<Library> {
        // The -wal and -shm files belong to the old database and must leave with it, or SQLite
        // would find them beside the restored one.
        for (std::string_view suffix : {"", "-wal", "-shm"}) {
            std::string name = fmt::format("library.db{}", suffix);
            TULMO_CHECK(move_if_present(data_dir / name, old_folder / name, record));
        }
        // Must come before the staged sounds move in, as a folder cannot be renamed onto one that
        // has content.
        TULMO_CHECK(move_if_present(live_sounds, old_folder / "sounds", record));
        // The staged database must still be there: it is the restore.
        if (!fs::is_regular_file(staged_db, ec)) return base::fail(missing_db_text(staged_db));
        TULMO_CHECK(move_if_present(staged_db, live_db, record));
        TULMO_CHECK(move_if_present(staged.dir / "sounds", live_sounds, record));
        // Set before the open, because an attempt that fails may already have created log files.
        opened = true;
        auto lib = TULMO_TRY(open_restored(live_db));
        TULMO_CHECK(point_sounds_at_files(lib, staged, live_sounds));
        TULMO_CHECK(drop_outside_layer_rows(lib, data_dir / "layers"));
        return lib;
    };
    auto lib = steps();
    if (!lib) {
        // Without this condition a failure while moving library.db-wal aside would delete the old
        // library's own log, which still lies in the data folder at that point.
        if (opened) {
            // The closed connection may leave its own log files beside the
            // restored database; the old ones were moved aside, so these can
            // only be the new connection's and must not meet the old database.
            for (std::string_view suffix : {"-wal", "-shm"})
                fs::remove(data_dir / fmt::format("library.db{}", suffix), ec);
        }
        return std::unexpected(roll_back(record, old_folder, std::move(lib).error()));
    }
    if (!keep_old) remove_all_quietly(old_folder);
    remove_all_quietly(staged.dir);
    return std::move(*lib);
}

#ifdef TULMO_TEST_HOOKS
void swap_testing::set_fault_hook(FaultHook hook) { fault_hook() = std::move(hook); }
#endif

}  // namespace tulmo::core
