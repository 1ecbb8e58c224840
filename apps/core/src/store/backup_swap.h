#pragma once

// Putting a staged backup in place of the live library, by renames only: the
// live database files and the sound store move aside into
// <data>/restore-old-<ms>, the staged ones move in, the new database is
// opened and every restored sound is pointed at its file. Any failure moves
// everything back in reverse order.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

#include "store/backup_manifest.h"
#include "store/db.h"

namespace tulmo::core {

// Every rename made, (source, target) in order; drives the rollback.
using MoveRecord = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

// Renames source to target when the source exists (nothing happens, and it
// is no error, when it does not) and records the move; "taşınamadı: {} → {}"
// with the system's error otherwise.
base::Status move_if_present(const std::filesystem::path& source,
                             const std::filesystem::path& target, MoveRecord& record);

// The failure of a swap. `error` is what went wrong; when the rollback itself
// could not move everything back, `old_folder` names where the old library
// still lies and `error` is "geri alma tamamlanamadı; eski kütüphanen
// silinmedi, şurada duruyor: {}" with the error that started the rollback as
// its cause (the data folder then holds a mix: do not reopen the library).
struct SwapError {
    base::Error error;
    std::optional<std::filesystem::path> old_folder;

    bool rollback_incomplete() const { return old_folder.has_value(); }
};

// Call with no connection open on the live library.db and nothing reading the
// sound files. Refuses, before anything moves, a staging folder without its
// database: a vanished staged database would otherwise open as a new, empty
// library and count as a restore.
//
// `keep_old`: a fresh folder (in the data folder's file system) that the old
// library's files move into and stay in after a successful swap, for a
// library that no safety backup could copy; without it they are deleted.
std::expected<Library, SwapError> swap_in_restored_library(
    const StagedBackup& staged, const std::filesystem::path& data_dir,
    const std::optional<std::filesystem::path>& keep_old = std::nullopt);

#ifdef TULMO_TEST_HOOKS
namespace swap_testing {
// Asked before each step: "move" (a move aside or in, with its source),
// "open", "set_path" (with the sound's file) and "rollback" (a move back, with
// the item's current place). A non-zero errno makes that step fail with it.
using FaultHook = std::function<int(std::string_view step, const std::filesystem::path& path)>;
void set_fault_hook(FaultHook hook);
}  // namespace swap_testing
#endif

}  // namespace tulmo::core
