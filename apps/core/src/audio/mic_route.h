#pragma once

// The microphone route thread "tulmo-mic": started once at start-up with the
// render side of the microphone mixer, it carries the mixer's sounds (and
// the voice changer's processed voice) to voice-chat programs until the quit
// flag is set.
//
// Modes, by `MicShared`:
// - safe mode (`use_cable`): the virtual cable route (cable_route.h);
// - mode "apo": on this platform the virtual microphone route (the core
//   captures the microphone and renders into Tulmo's virtual microphone);
//   with the feed-path test hook, the shared-memory feed and tap for a
//   component that reads them, pumped by `mic_pump_tick`.
// The route clears the feed's flag bits when it first opens the feed and
// again when it ends: the section outlives the process, and a stale replace
// bit would keep the component silencing the microphone.

#include <memory>

#include "base/error.h"
#include "base/quit_flag.h"
#include "base/thread.h"
#include "engine/mixer.h"

namespace tulmo::core {

struct MicShared;

// The thread's body.
void mic_route_thread_main(engine::Mixer mixer, std::shared_ptr<MicShared> shared,
                           base::QuitFlag quit);

// Starts "tulmo-mic". Failure carries "mikrofon iş parçacığı başlatılamadı",
// which start-up turns into a fatal error.
base::Result<base::Thread> spawn_mic_thread(engine::Mixer mixer, std::shared_ptr<MicShared> shared,
                                            base::QuitFlag quit);

}  // namespace tulmo::core
