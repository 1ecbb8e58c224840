#pragma once

// The voice changer's microphone keep-alive: while the microphone thread says
// the voice changer needs the microphone on the feed-and-tap path, a thread
// "tulmo-voice-keepalive" holds the real microphone open and throws its data
// away, so the component keeps delivering the tap. `ensure_voice_keepalive`
// runs on the microphone thread, never waits for the keep-alive thread and
// restarts it with growing pauses (3, 6, 12, 24, 48, then 60 s) when it fails.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace tulmo::core {

// What the keep-alive thread runs: opens the microphone (an error ends the
// attempt), then drains until `stop` is set or a drain call fails. The
// default opens the microphone carrying the component, else the default one.
struct KeepAliveSession {
    virtual ~KeepAliveSession() = default;
    // One drain step: false when the device failed.
    virtual bool drain() = 0;
};
using KeepAliveOpener = std::function<base::Result<std::unique_ptr<KeepAliveSession>>()>;
using KeepAliveClock = std::function<std::int64_t()>;  // monotonic ms

struct VoiceKeepAliveThread {
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> ended;  // set by the thread as it ends
};

struct VoiceKeepAlive {
    std::optional<VoiceKeepAliveThread> running;
    std::int64_t next_attempt_ms = 0;
    std::uint32_t failures = 0;
    KeepAliveOpener opener;  // empty: the real microphone
    KeepAliveClock clock;    // empty: the monotonic clock

    VoiceKeepAlive();
    ~VoiceKeepAlive();  // stops a running thread without waiting for it
    VoiceKeepAlive(VoiceKeepAlive&&) noexcept = default;
    VoiceKeepAlive& operator=(VoiceKeepAlive&&) noexcept = default;
};

void ensure_voice_keepalive(VoiceKeepAlive& keepalive, bool wanted);

// The thread body; `log` only for the first attempt after a release.
void keep_microphone_open(const std::shared_ptr<std::atomic<bool>>& stop, bool log,
                          const KeepAliveOpener& opener);

}  // namespace tulmo::core
