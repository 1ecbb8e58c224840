#pragma once

// Real-time scheduling for an audio thread while it renders to a device: the
// counterpart of registering a thread for the "Pro Audio" task.

#include <optional>

namespace tulmo::platform::audio {

// Holds the calling thread in SCHED_FIFO at a low real-time priority and puts
// its previous scheduling back when dropped (on the same thread). Without the
// right to raise the priority there is no guard.
class ProAudioGuard {
  public:
    ProAudioGuard(ProAudioGuard&& o) noexcept;
    ProAudioGuard& operator=(ProAudioGuard&&) = delete;
    ~ProAudioGuard();

    static std::optional<ProAudioGuard> enter();

  private:
    ProAudioGuard(int policy, int priority) : m_policy(policy), m_priority(priority) {}
    int m_policy;
    int m_priority;
    bool m_active = true;
};

}  // namespace tulmo::platform::audio
