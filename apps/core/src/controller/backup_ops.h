#pragma once

// Backup export, merge and restore: how the Controller sequences the library's
// backup writer, staging and file swap (store/backup_*.h), what it locks and
// how it keeps the running system consistent.
//
// All three are called without the Controller lock and take it themselves
// around their steps: archive writing, unpacking, hashing, decoding and
// copying run without it. A merge and a restore hold the busy marker
// (busy.h); an export does not, so it runs beside them (a restore writes its
// safety backup through it). The restore alone holds the lock from stopping
// every voice to installing the restored library, so no method sees a
// half-swapped library.
//
// Folders of the data folder (the one holding library.db): "backups" (the
// snapshots and the automatic safety backups, five kept), "merge-staging" and
// "restore-staging" (removed after each merge and restore).

#include <filesystem>
#include <optional>
#include <string_view>

#include "controller/controller.h"
#include "protocol/results_library.h"

namespace tulmo::core {

// The data folder of the Controller's library: none for the in-memory one a
// failed restore can leave in place.
std::optional<std::filesystem::path> library_data_folder(const Controller& c);

// Writes a backup to `destination` (".tulmo" appended unless it ends with it
// in any case) and logs it.
CommandResult<BackupResult> export_library(const ControllerHandle& state,
                                           std::string_view destination);

// Adds the sounds of a backup whose content the library lacks, with their
// name, volume, category (by name; created at the top level when missing),
// target, effects, origin and, when free, hotkey.
CommandResult<MergeResult> merge_backup(const ControllerHandle& state,
                                        const std::filesystem::path& backup);

// Replaces the library, its sound files and its settings with a backup's,
// after writing an automatic safety backup of the live one. On a failed swap
// the previous library is put back when the files allow it.
CommandResult<RestoreResult> restore_backup(const ControllerHandle& state,
                                            const std::filesystem::path& backup);

// With TULMO_TEST_HOOKS: a restore waits this many milliseconds once the
// backup is staged (busy marker held, lock not held), after logging
// "test kancası: geri yükleme bekliyor", so a test can send a request into
// the running restore.
inline constexpr std::string_view kRestoreWaitEnv = "TULMO_TEST_RESTORE_WAIT_MS";

}  // namespace tulmo::core
