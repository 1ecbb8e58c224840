#pragma once

// Edit sessions, guards and undo. An edit of a sound's audio copies, decodes,
// renders and writes for seconds, so it runs without the Controller lock; an
// EditGuard marks the sound as being edited for the whole time, so that a
// second edit of it, its removal or merge, and the start of a busy library
// operation are refused meanwhile. Effect applications leave undo steps:
// snapshot copies of the files they replace, in this process's own folder of
// "tulmo-undo" in the per-user temporary folder. Every edit writes its result
// through write_edited_audio, which replaces the target in one rename.
//
// Lock use is in the signatures: a ControllerGuard& means the caller holds
// the lock; a ControllerHandle means the function locks around its state
// changes only; functions with neither need no lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/effects.h"

#include "controller/controller.h"
#include "controller/edit_state.h"
#include "protocol/enums.h"
#include "store/records.h"
#include "store/sound_store.h"

namespace tulmo::core {

inline constexpr std::string_view kSoundBeingEdited =
    "bu seste bir düzenleme sürüyor — bir saniye sonra yeniden dene";

// The token of one running edit of one sound. Dropping it (on any path out of
// the edit) releases it with release_edit_guard, which takes the lock: drop
// it only while the lock is not held.
class EditGuard {
  public:
    EditGuard(EditGuard&& o) noexcept;
    EditGuard& operator=(EditGuard&&) = delete;
    EditGuard(const EditGuard&) = delete;
    ~EditGuard();

    // The sound as read when the edit began; the edit works from it.
    const Sound& sound() const { return m_sound; }
    std::int64_t sound_id() const { return m_sound_id; }
    bool held() const { return m_state != nullptr; }

  private:
    friend CommandResult<EditGuard> begin_sound_edit(const ControllerHandle& state,
                                                     std::int64_t sound_id);
    friend CommandResult<EditGuard> claim_sound_edit(const ControllerHandle& state,
                                                     std::int64_t sound_id);
    friend void release_edit_guard(EditGuard& guard);
    EditGuard(ControllerHandle state, std::int64_t sound_id, Sound sound)
        : m_sound(std::move(sound)), m_state(std::move(state)), m_sound_id(sound_id) {}

    Sound m_sound;
    ControllerHandle m_state;
    std::int64_t m_sound_id = 0;
};

// Reads the sound (Internal, NotFound), refuses while a busy operation runs or
// the sound is being edited, and marks it. Takes and releases the lock.
CommandResult<EditGuard> begin_sound_edit(const ControllerHandle& state, std::int64_t sound_id);
// The same marking without reading the sound (the guard's sound stays empty):
// the first step of an undo or redo.
CommandResult<EditGuard> claim_sound_edit(const ControllerHandle& state, std::int64_t sound_id);
// Unmarks the sound and carries out a session end asked for meanwhile. Takes
// the lock; a released guard is left alone.
void release_edit_guard(EditGuard& guard);
// Failed kSoundBeingEdited while the sound is marked.
CommandStatus ensure_sound_not_edited(ControllerGuard& c, std::int64_t sound_id);
// Whether any sound is being edited (a busy operation must not start then).
bool any_sound_edited(const Controller& c);

// Copies the file into a new snapshot (created exclusively, mode 0600) in
// this process's snapshot folder; its path. No lock.
CommandResult<std::filesystem::path> undo_snapshot_path(const std::filesystem::path& source);
// Deletes the entry's snapshot files (errors ignored) and empties it. No lock.
void drop_undo_entry(UndoEntry& entry);
// This process's snapshot folder: <temp>/tulmo-undo/<pid>.
base::Result<std::filesystem::path> undo_snapshot_folder();

// Writes the audio as 16-bit WAV to "<stem>.tulmo-tmp.wav" beside the target,
// analyses it and renames it over the target; the analysis with the target's
// canonical path and the stem as its name. No temporary file stays behind.
CommandResult<SoundFileInfo> write_edited_audio(const engine::DecodedAudio& audio,
                                                const std::filesystem::path& target);

// Undo (redo false) or redo one step of the sound's session.
struct UndoRedoResult {
    Sound sound;
    std::size_t undo = 0;  // steps left to undo
    std::size_t redo = 0;  // steps left to redo
};
CommandResult<UndoRedoResult> undo_redo_edit(const ControllerHandle& state, std::int64_t sound_id,
                                             bool redo);
// Ends the sound's session: drops its steps and deletes the files it wrote
// that no sound and no trash entry uses. Deferred to the release while the
// sound is being edited.
void end_edit_session(ControllerGuard& c, std::int64_t sound_id);

// ---- Shared by the edit operations ----------------------------------------

// Failed with the error's text and causes.
CommandError command_failed_from_error(const base::Error& error);
// The file name without its last extension; a name with no '.', or whose
// only '.' is its first character, is its own stem; "ses" without a name.
std::string edit_file_stem(const std::filesystem::path& path);
// A name longer than four characters ending in ".wav" in any letter case.
bool is_wav_file(const std::filesystem::path& path);
// A free name for a copy beside the file: "<stem> (kırpık).wav", then
// "<stem> (kırpık) 2.wav" up to 999; Failed "dosya adı bulunamadı (çok fazla
// kopya)" when all are taken. No lock.
CommandResult<std::filesystem::path> unique_copy_name(const std::filesystem::path& path);
// Where an edit of the sound writes: its own file for an overwrite of a WAV
// file that no other sound and no trash entry uses (rewriting a shared file
// would change them too), else a new copy name. Locks briefly.
CommandResult<std::filesystem::path> choose_edit_target(const ControllerHandle& state,
                                                        const Sound& sound, SaveMode mode);
// Whether a sound other than `own_id`, or a trash entry, uses the file.
CommandResult<bool> file_used_elsewhere(ControllerGuard& c, std::int64_t own_id,
                                        const std::filesystem::path& path);
// The clip a normal load of the file would give: the audio with the sound's
// stored effects rendered, at 48000 Hz stereo; nothing when that fails.
std::optional<engine::Clip> clip_for_sound(const engine::DecodedAudio& audio,
                                           const engine::Effects& effects);
// After the sound's audio changed: drops its cached clip, raises
// clip_generation, and caches `clip` when it was made with the effects the
// sound has now.
void replace_sound_clip(ControllerGuard& c, std::int64_t sound_id, std::optional<engine::Clip> clip,
                        const engine::Effects& made_with);
// The current stored effects of the sound, or nothing when it is gone.
std::optional<engine::Effects> stored_effects(ControllerGuard& c, std::int64_t sound_id);
// The sound as stored (Internal, NotFound).
CommandResult<Sound> read_sound(ControllerGuard& c, std::int64_t sound_id);
// The layer rows of a sound, under a brief lock (Internal).
CommandResult<std::vector<Layer>> read_layers(const ControllerHandle& state, std::int64_t id);

}  // namespace tulmo::core
