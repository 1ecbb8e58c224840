#pragma once

// The steps that add one analysed audio file to the library, split by the
// lock: copying it into the sound store and preparing its clip run without
// the Controller lock; inserting the row and caching the clip run under it.
// Backup merges, Soundpad imports and background grabs go through them.

#include <filesystem>
#include <optional>

#include "engine/audio.h"

#include "controller/controller.h"
#include "store/records.h"
#include "store/sound_store.h"

namespace tulmo::core {

struct PreparedSoundFile {
    SoundFileInfo info;  // its path is the store copy's when there is a store
    engine::Clip clip;
};

// Without the lock: the file copied into `store` (when there is one) and its
// clip prepared from the analysed audio.
base::Result<PreparedSoundFile> store_and_prepare(
    SoundFileInfo info, const std::optional<std::filesystem::path>& store);

// What inserting a prepared file gave: the new sound, or the one that already
// had its path (then nothing was inserted and no clip cached).
struct InsertedSound {
    Sound sound;
    bool added = false;
};

// Under the lock: inserts the row and caches the clip under the new id.
base::Result<InsertedSound> insert_prepared(ControllerGuard& c, PreparedSoundFile file);

}  // namespace tulmo::core
