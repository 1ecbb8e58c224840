#pragma once

// Library operations: importing files, changing a sound's editable fields,
// moving sounds to the trash and merging duplicates, restoring and purging
// trash entries, deleting and renaming categories, marking where a sound
// came from, and the one-time start-up marking of sounds that came from the
// cloud. Each keeps the running system in step with the library: the clip
// cache and its generation, the live volume of playing voices, the hotkey
// map.
//
// Everything but import_sound_file runs under the caller's lock; the import
// takes the lock itself, around its lookups and writes only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/audio.h"

#include "controller/controller.h"
#include "protocol/sound_edit.h"
#include "store/records.h"

namespace tulmo::core {

struct ImportFailure {
    std::string path;   // as the caller passed it
    std::string error;  // the error's text and causes
};

struct ImportReport {
    std::vector<Sound> added;  // in the order of the paths
    std::vector<ImportFailure> errors;
    // Per sound of `added`: whether this import created its row (false for
    // a sound the library already held for the same audio).
    std::vector<bool> inserted;
};

// One file's outcome: the sound (with the clip of its audio, when it was
// inserted now), whether its row is new, or the error.
struct ImportedSound {
    Sound sound;
    std::optional<engine::Clip> clip;
    bool inserted = false;
};
using ImportOutcome = base::Result<ImportedSound>;

// Imports each path in order; a file's failure is recorded and the next one
// follows. Decoding, hashing, copying and clip preparation run without the
// lock. Never fails as a whole.
ImportReport import_sound_file(const ControllerHandle& state,
                               const std::vector<std::filesystem::path>& paths,
                               const std::vector<std::string>& texts);
// Same, with each path's text as the path itself.
ImportReport import_sound_file(const ControllerHandle& state,
                               const std::vector<std::filesystem::path>& paths);
// Adds one outcome to the report; a new sound's clip goes into the cache, so
// that its first play needs no decoding.
void push_import_outcome(ControllerGuard& c, std::string path, ImportOutcome outcome,
                         ImportReport& report);

// Applies the edit's fields in a fixed order (name, volume, hotkey, category,
// target, looped, favourite, effects), each stored at once; the sound as
// stored afterwards.
CommandResult<Sound> update_sound(ControllerGuard& c, std::int64_t sound_id, const SoundEdit& edit);

// Moves the sound to the trash (refused while it is being edited).
CommandStatus remove_sound(ControllerGuard& c, std::int64_t sound_id);

struct SoundMergeResult {
    std::vector<std::int64_t> removed_ids;  // in the order they went
    std::uint64_t skipped = 0;              // groups left alone
};
// Folds each group's others into its kept sound and moves them to the trash;
// publishes library_changed. Cannot fail.
SoundMergeResult merge_sounds(ControllerGuard& c, const std::vector<Group>& groups);

// Puts a trash entry back; publishes library_changed. The restored sound.
CommandResult<Sound> restore_from_trash(ControllerGuard& c, std::int64_t trash_id);
// Deletes one entry for good (1 or 0), or every entry (the count).
CommandResult<std::int64_t> purge_trash(ControllerGuard& c, std::optional<std::int64_t> trash_id);

CommandStatus delete_category(ControllerGuard& c, std::int64_t category_id);
CommandResult<Category> rename_category(ControllerGuard& c, std::int64_t category_id,
                                        std::string_view name);

// Sets the origin where the sound has none; publishes library_changed.
CommandResult<Sound> mark_sound_origin(ControllerGuard& c, std::int64_t sound_id,
                                       std::string_view origin);

// The settings key that marks the cloud-origin migration as done.
inline constexpr std::string_view kCloudOriginMarker = "migr.origin_cloud";
// Once per library: marks the sounds whose content is a file of the cloud
// cache folder as coming from the cloud. Called at start-up under the lock.
void migrate_cloud_origin(ControllerGuard& c, const std::filesystem::path& cloud_cache);

// The gain a sound's voices play with at `volume`: the volume times the play
// path's loudness factor.
double sound_voice_gain(const Settings& settings, const Sound& sound, double volume);

}  // namespace tulmo::core
