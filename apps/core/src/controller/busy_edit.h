#pragma once

// Carrying fields onto a sound that a busy operation or a recording has just
// added: the name, volume, category, target, effects and hotkey of a merged
// backup sound, the name and category of a saved recording. The fields are
// applied in the library's fixed edit order (name, volume, hotkey, category,
// target, effects) and each is stored at once, so a failure leaves the
// earlier ones stored. The sound is new: no voice plays it yet, so a volume
// change has no live voice to follow.
//
// Needs the Controller lock.

#include <cstdint>

#include "controller/controller.h"
#include "ipc/protocol/sound_edit.h"
#include "store/records.h"

namespace tulmo::core {

// The sound as stored afterwards. A hotkey is refused when it does not
// parse, when an action of the settings uses it ("{} "{}" kısayolu olarak
// kullanılıyor") or another sound holds it; after storing one the hotkey map
// is rebuilt. New effects drop the sound's cached clip.
CommandResult<Sound> carry_sound_edit(ControllerGuard& c, std::int64_t id, const SoundEdit& edit);

}  // namespace tulmo::core
