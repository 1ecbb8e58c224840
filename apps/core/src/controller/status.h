#pragma once

// The core status record ("status" method and event).

#include "controller/controller.h"
#include "protocol/results_status.h"

namespace tulmo::core {

// The Controller's part of the status: version, the microphone route's state
// and output format and the speaker's device as their threads publish them, the library's sound
// count (0 when it cannot be read) and the clip cache's size. The endpoint fields (mic_level,
// mic_device, headset_mic_in_use) are left null for the caller; "online" is
// the update state when one is attached; "discord" is the presence thread's
// state. Needs the lock; takes the shared records' short locks.
CoreStatus core_status(ControllerGuard& c);

}  // namespace tulmo::core
