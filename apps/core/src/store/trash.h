#pragma once

// The trash: a removed sound's whole row (and its layer list) kept as one
// JSON text until it is restored, purged, or expires.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.h"
#include "store/records.h"

namespace tulmo::core {

// Entries older than this, or beyond the newest kTrashKeep, expire.
inline constexpr std::int64_t kTrashMaxAgeMs = 2'592'000'000;  // 30 days
inline constexpr int kTrashKeep = 200;

// true when the sound row was deleted; false when no sound has the id.
Result<bool> move_sound_to_trash(const Library& lib, std::int64_t id);
// Newest deletion first.
Result<std::vector<TrashEntry>> list_trash(const Library& lib);
// The id of the re-created sounds row.
Result<std::int64_t> restore_trash_entry(const Library& lib, std::int64_t trash_id);
// true when an entry was purged; its files go only when nothing else uses
// them and they lie in the store (or, for layers, in the layers folder).
Result<bool> purge_trash_entry(const Library& lib, std::int64_t trash_id);
// Purges every entry (`all`) or the expired ones; the number selected.
Result<std::int64_t> prune_trash(const Library& lib, bool all);
Status clear_trash(const Library& lib);
// Every sound's path becomes "<yok>" followed by its id.
Status mark_all_paths_missing(const Library& lib);
// The names the backup reader knows them by.
inline Status clear_trash_rows(const Library& lib) { return clear_trash(lib); }
inline Status mark_sounds_missing(const Library& lib) { return mark_all_paths_missing(lib); }

using PackLink = std::pair<std::optional<std::string>, std::optional<std::string>>;
// (pack_id, remote_id) of a sound; nothing when no row has the id.
Result<std::optional<PackLink>> get_sound_pack_link(sqlite3* db, std::int64_t sound_id);

}  // namespace tulmo::core
