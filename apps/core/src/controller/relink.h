#pragma once

// Pointing a library sound at another audio file the user chose: the file is
// analysed and copied into the sound store without the lock, then the row,
// the clip cache and the log are brought up to date.

#include <cstdint>
#include <filesystem>

#include "controller/controller.h"
#include "store/records.h"

namespace tulmo::core {

// Holds the sound's EditGuard throughout. Refuses a file whose stored copy
// another sound already uses (Failed "bu ses dosyası zaten kütüphanede:
// “{}”" with its name): two sounds never share one path.
CommandResult<Sound> relink_sound(const ControllerHandle& state, std::int64_t sound_id,
                                  const std::filesystem::path& path);

}  // namespace tulmo::core
