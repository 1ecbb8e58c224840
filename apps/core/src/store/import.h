#pragma once

// Bringing files into the store: the start-up pass that adopts every sound
// file still lying elsewhere (rescuing deleted ones from the trash folders),
// and the import of one file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio.h"

#include "store/db.h"
#include "store/records.h"

namespace tulmo::core {

struct AdoptReport {
    // (sound id, name) of sounds whose file was found nowhere, by id.
    std::vector<std::pair<std::int64_t, std::string>> missing;
    std::int64_t copied = 0;
    std::int64_t rescued = 0;
};

// Copies every sound's file that lies outside the store into it and points
// the row there; the first error stops the pass (rows already done stay).
Result<AdoptReport> adopt_files_into_store(const Library& lib);

// Whether the store file at `path` is the file of a sound other than `own_id`.
bool path_used_by_other_sound(const Library& lib, std::int64_t own_id,
                              const std::filesystem::path& path);

}  // namespace tulmo::core
