#pragma once

// Trimming a library sound: keeping chosen time ranges of its audio, written
// over its file, beside it as a new file, or as a new sound; and the preview
// that plays a trim once on the headphones without changing anything.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/edit.h"

#include "controller/controller.h"
#include "controller/edit.h"
#include "protocol/enums.h"
#include "store/records.h"
#include "store/sound_store.h"

namespace tulmo::core {

// Holds the sound's EditGuard throughout; decodes, trims and writes without
// the lock. The sound that now carries the result (a new one for NewSound).
CommandResult<Sound> trim_sound(const ControllerHandle& state, std::int64_t sound_id,
                                const std::vector<engine::TimeRange>& keep, SaveMode mode,
                                const std::optional<std::string>& name);

// Under the lock: the library row, the trimmed flag and the clip cache after
// a trim wrote `written` (the clip, when made, is what a load of it gives).
CommandResult<Sound> store_trimmed_sound(ControllerGuard& c, const Sound& edited, SaveMode mode,
                                         const std::optional<std::string>& name,
                                         SoundFileInfo written, double kept_secs,
                                         std::optional<engine::Clip> clip);

// Plays the trimmed clip (the sound's stored effects included) on the
// headphones; the voice id. Under the method's lock.
CommandResult<std::uint64_t> preview_trim(ControllerGuard& c, std::int64_t sound_id,
                                          const std::vector<engine::TimeRange>& keep);

// The kept seconds of decoded audio: frames over the rate (1 when 0).
double audio_seconds(const engine::DecodedAudio& audio);
// Refuses a given name that is blank ("ad boş olamaz") before anything is
// written: the new sound would otherwise be stored and then fail its naming.
CommandStatus check_new_sound_name(const std::optional<std::string>& name);
// The gain a preview plays with: the sound's volume and its loudness gain.
float preview_gain(ControllerGuard& c, const Sound& sound);

}  // namespace tulmo::core
