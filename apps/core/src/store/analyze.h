#pragma once

// Turning an audio file into the analysis a sounds row is written from, and
// the import of one file into the library.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "engine/audio.h"

#include "store/db.h"
#include "store/records.h"
#include "store/sound_store.h"

namespace tulmo::core {

// Reads the file once: canonical path, size, BLAKE3, decoded audio (in memory
// first, then by path through every decoder), loudness and true peak, and the
// default name (the file name without its last extension).
base::Result<SoundFileInfo> analyze_sound_file(const std::filesystem::path& path);

// The import of one file, in two halves around which the pipe's import
// (controller/library_ops.h) lets go of the Controller lock:
// The sound that already has the file, found by its canonical path.
base::Result<std::optional<Sound>> find_imported_sound(const Library& lib,
                                                       const std::filesystem::path& path);
// The file analysed and, with a store folder, copied into it; no library work.
base::Result<SoundFileInfo> prepare_import(const std::filesystem::path& path,
                                           const std::optional<std::filesystem::path>& store);

// Both halves and the insert in one go, for a caller that holds the lock
// throughout (a saved recording): the sound that already has the file (no
// audio), or the file prepared and inserted (with its decoded audio).
// Importing content the store already holds ends at the sound that owns that
// file.
base::Result<std::pair<Sound, std::optional<engine::DecodedAudio>>> import_file_into_library(
    const Library& lib, const std::filesystem::path& path);

// The file name of a canonical path without its last extension.
std::string default_sound_name(const std::string& canonical);

}  // namespace tulmo::core
