#include "controller/backup_ops.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/log.h"

#include "controller/busy.h"
#include "controller/edit.h"
#include "controller/settings_apply.h"
#include "controller/voices.h"
#include "store/backup_reader.h"
#include "store/backup_swap.h"
#include "store/backup_writer.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMemoryLibrary = "bellek içi kütüphane yedeklenemez";

CommandError failed_with(const base::Error& e) { return CommandError::failed(e.text()); }

// What a restore's in-memory stretch and the restored library make
// meaningless: every voice was stopped, and sound ids now name other sounds.
void forget_voices(Controller& c) {
    c.voice_sounds.clear();
    c.voice_clips.clear();
    c.looped_voices.clear();
}

// The open edit sessions' undo steps name sounds of the old library. Their
// snapshots go; files a session wrote stay on disk (edits cannot run during
// a restore, so no sound is marked as being edited).
void forget_edit_sessions(Controller& c) {
    for (auto& [id, history] : c.edit.undo_histories) {
        for (UndoEntry& entry : history.undo) drop_undo_entry(entry);
        for (UndoEntry& entry : history.redo) drop_undo_entry(entry);
    }
    c.edit.undo_histories.clear();
    c.edit.edit_end_requested.clear();
}

void forget_library_state(Controller& c) {
    forget_edit_sessions(c);
    c.last_played_id.reset();
    c.last_played_name.reset();
    c.clip_cache.clear();
    // A clip the preload thread prepared from the old library is dropped.
    ++c.clip_generation;
}

// The safety backup's missing sounds that still have a plain file: those
// were there but could not be read (a file another program keeps locked).
std::size_t unreadable_existing(ControllerGuard& c, const BackupResult& safety) {
    std::size_t count = 0;
    for (std::int64_t id : safety.missing) {
        auto sound = get_sound(c->library, id);
        if (!sound || !*sound) continue;
        std::error_code ec;
        if (fs::symlink_status((*sound)->path, ec).type() == fs::file_type::regular) ++count;
    }
    return count;
}

// What SQLite's integrity check finds wrong with the live database, or
// nothing when it finds it sound.
std::optional<std::string> live_damage(const ControllerHandle& state) {
    ControllerGuard c = lock_controller(state);
    auto checked = check_integrity(c->library.db());
    if (checked) return std::nullopt;
    return checked.error().text();
}

void remove_folder(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

#ifdef TULMO_TEST_HOOKS
void restore_test_wait() {
    const char* text = std::getenv(std::string(kRestoreWaitEnv).c_str());
    if (!text || !*text) return;
    const long ms = std::strtol(text, nullptr, 10);
    if (ms <= 0) return;
    base::log_line("test kancası: geri yükleme bekliyor");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
#endif

// The swap failed: what the Controller keeps.
CommandError swap_failure(ControllerGuard& c, const SwapError& swap, const fs::path& data) {
    if (swap.rollback_incomplete()) {
        forget_library_state(*c);
        (void)reload_hotkeys(c);
        return CommandError::internal(base::Error(
            "geri yükleme yarıda kaldı; Tulmo'yi kapatıp aç — eski kütüphanen silinmedi, "
            "aşağıdaki klasörde duruyor",
            swap.error.text()));
    }
    std::error_code ec;
    if (fs::exists(data / "library.db", ec)) {
        auto reopened = open_library(data / "library.db");
        if (!reopened) {
            forget_library_state(*c);
            (void)reload_hotkeys(c);
            return CommandError::internal(std::move(reopened).error());
        }
        c->library = std::move(*reopened);
        return CommandError::internal(base::Error(
            "geri yükleme yarıda kaldı, kütüphane eski haline döndü", swap.error.text()));
    }
    forget_library_state(*c);
    (void)reload_hotkeys(c);
    return CommandError::internal(base::Error(
        "geri yükleme yarıda kaldı ve eski kütüphane yerine konamadı; Tulmo'yi yeniden başlat",
        swap.error.text()));
}

// The swap itself, under the lock from the stop of every voice to the
// installation of the restored library.
CommandResult<std::uint64_t> swap_library(const ControllerHandle& state, const StagedBackup& staged,
                                          const fs::path& data,
                                          const std::optional<fs::path>& keep_old) {
    ControllerGuard c = lock_controller(state);
    stop_all_voices(c);
    forget_voices(*c);
    auto memory = open_memory_library();
    if (!memory) return std::unexpected(CommandError::internal(std::move(memory).error()));
    {
        // Closed here, so no connection holds the database files.
        Library live = std::exchange(c->library, std::move(*memory));
    }
    ++c->busy.restores;
    auto restored = swap_in_restored_library(staged, data, keep_old);
    if (!restored) return std::unexpected(swap_failure(c, restored.error(), data));
    load_saved_settings(c, std::move(*restored));
    forget_library_state(*c);
    return std::uint64_t(staged.files.size());
}

}  // namespace

std::optional<fs::path> library_data_folder(const Controller& c) {
    if (!c.library.db_path) return std::nullopt;
    return c.library.db_path->parent_path();
}

CommandResult<BackupResult> export_library(const ControllerHandle& state,
                                           std::string_view destination) {
    auto path = backup_file_path(destination);
    if (!path) return std::unexpected(failed_with(path.error()));
    std::optional<LibrarySnapshot> snapshot;
    {
        ControllerGuard c = lock_controller(state);
        auto data = library_data_folder(*c);
        if (!data) return std::unexpected(CommandError::failed(std::string(kMemoryLibrary)));
        auto taken = snapshot_library(c->library, *data / "backups");
        if (!taken) return std::unexpected(CommandError::internal(std::move(taken).error()));
        snapshot.emplace(std::move(*taken));
    }
    // Dropping the snapshot deletes its database copy on every path.
    auto written = write_backup_zip(*snapshot, *path);
    if (!written) return std::unexpected(CommandError::internal(std::move(written).error()));
    base::logf("yedek: {} ({} ses, {} bayt, dosyası olmayan {})", written->path, written->sounds,
               written->bytes, written->missing.size());
    return std::move(*written);
}

CommandResult<RestoreResult> restore_backup(const ControllerHandle& state, const fs::path& backup) {
    auto busy = begin_busy_operation(state, kBusyRestore);
    if (!busy) return std::unexpected(std::move(busy).error());
    fs::path data;
    {
        ControllerGuard c = lock_controller(state);
        auto folder = library_data_folder(*c);
        if (!folder) return std::unexpected(CommandError::failed(std::string(kMemoryLibrary)));
        data = std::move(*folder);
    }
    const fs::path staging = data / "restore-staging";
    auto staged = stage_backup(backup, staging);
    if (!staged) return std::unexpected(failed_with(staged.error()));
    // The staging folder holds only an unpacked copy of the backup file; what
    // the swap did not move in goes on every path.
    struct StagingCleanup {
        fs::path dir;
        ~StagingCleanup() { remove_folder(dir); }
    } cleanup{staging};
#ifdef TULMO_TEST_HOOKS
    restore_test_wait();
#endif

    auto safety_path = auto_backup_path(data);
    if (!safety_path)
        return std::unexpected(CommandError::internal(std::move(safety_path).error()));
    auto safety = export_library(state, safety_path->string());
    // Where the previous library went: its safety backup, or for a library
    // too damaged to copy, the folder its own files were moved into.
    std::string previous;
    std::optional<fs::path> keep_old;
    if (safety) {
        std::size_t unreadable = 0;
        {
            ControllerGuard c = lock_controller(state);
            unreadable = unreadable_existing(c, *safety);
        }
        if (unreadable > 0) {
            std::error_code ec;
            fs::remove(*safety_path, ec);
            return std::unexpected(CommandError::failed(fmt::format(
                "güvenlik yedeğine {} ses alınamadı (dosya kilitli olabilir); kütüphanen "
                "değiştirilmedi, biraz sonra yeniden dene",
                unreadable)));
        }
        prune_auto_backups(data);
        previous = safety->path;
    } else {
        // A damaged database cannot be copied, but a restore replaces it
        // without reading it, and a restore is what mends such a library. Its
        // files are kept as they are instead of being deleted by the swap.
        auto damage = live_damage(state);
        if (!damage) return std::unexpected(std::move(safety).error());
        keep_old = data / "backups" / fmt::format("bozuk-kütüphane-{}", base::now_ms());
        previous = keep_old->string();
        base::logf(
            "geri yükleme: kütüphanenin veritabanı bozuk, güvenlik yedeği alınamadı ({}); eski "
            "dosyaları silinmeyecek: {}",
            *damage, previous);
    }

    auto sounds = swap_library(state, *staged, data, keep_old);
    if (!sounds) return std::unexpected(std::move(sounds).error());
    base::logf("geri yükleme: {} ses ({}), önceki kütüphane → {}", *sounds, backup.string(),
               previous);
    return RestoreResult{*sounds, previous};
}

}  // namespace tulmo::core
