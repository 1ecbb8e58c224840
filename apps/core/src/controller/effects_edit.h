#pragma once

// Rendering an effect record into a library sound's audio, over the whole
// sound or a time range, into the mix or one layer; and its preview. An
// application in "overwrite" or (for a layered sound) "new_file" mode leaves
// an undo step of the edit session (edit.h). The sound's stored effects,
// applied live to its clip, are not changed by an application.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/edit.h"
#include "engine/effects.h"

#include "controller/controller.h"
#include "protocol/enums.h"
#include "store/records.h"

namespace tulmo::core {

// Holds the sound's EditGuard throughout; decodes, renders and writes
// without the lock. The sound that now carries the result.
CommandResult<Sound> apply_sound_effects(const ControllerHandle& state, std::int64_t sound_id,
                                         std::optional<engine::TimeRange> range,
                                         const engine::Effects& effects, SaveMode mode,
                                         const std::optional<std::string>& name,
                                         std::optional<std::int64_t> layer);

// Plays the rendering once on the headphones; the voice id. Decodes and
// renders under the method's lock; writes nothing.
CommandResult<std::uint64_t> preview_effects(ControllerGuard& c, std::int64_t sound_id,
                                             std::optional<engine::TimeRange> range,
                                             const engine::Effects& effects,
                                             std::optional<std::int64_t> layer);

}  // namespace tulmo::core
