#pragma once

// "transcribe.redo": one sound transcribed at once on a detached thread
// "tulmo-transcribe-now", the graphics-card build first. The queue's status
// is not touched; the stored result raises "library_changed".

#include <cstdint>
#include <string>

#include "base/error.h"

#include "controller/controller_slot.h"
#include "protocol/event_bus.h"
#include "settings/enums.h"

namespace tulmo::core {

// Checks the sound ("ses bulunamadı"), marks it "running" and starts the
// thread. Fails with the library's error, or the system's when the thread
// cannot be created (the sound then stays "running").
base::Status transcribe_now(const ControllerHandle& controller, std::int64_t id);

// What the thread is handed.
struct TranscribeNowJob {
    std::string path;
    std::string language;
    ControllerHandle controller;
    EventSender events;
    std::int64_t id = 0;
    std::int64_t duration_ms = 0;
    SttQuality quality = SttQuality::Balanced;
};
// The thread's body: installs what is missing, runs, stores.
void transcribe_now_worker(const TranscribeNowJob& job);

}  // namespace tulmo::core
