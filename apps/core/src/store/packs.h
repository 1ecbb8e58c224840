#pragma once

// Statements on packs, on the pack link and remote identity of sounds, and on
// pack_skips (pack sounds the user deleted, which a sync must not bring back).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/records.h"

namespace tulmo::core {

// Stores what the service reports; synced_ms becomes now; sort is kept.
Status upsert_pack(const Library& lib, const CloudPack& pack);
// By sort, then name ignoring ASCII case; unreadable rows are left out.
Result<std::vector<CloudPack>> list_packs(const Library& lib);
// Unlinks the pack's sounds, drops its skips and its row; the unlinked paths.
Result<std::vector<std::string>> delete_pack(const Library& lib, std::string_view pack_id);
// Never an error: any failure counts as not skipped.
bool is_pack_sound_skipped(const Library& lib, std::string_view pack_id,
                           std::string_view remote_id);
Result<std::vector<PackSoundRow>> pack_sound_hashes(const Library& lib, std::string_view pack_id);
Status set_sound_pack(const Library& lib, std::int64_t sound_id,
                      std::optional<std::string_view> pack_id);
// Also forgets that remote id's skips in every pack.
Status set_sound_remote_id(const Library& lib, std::int64_t sound_id,
                           std::optional<std::string_view> remote_id);

}  // namespace tulmo::core
