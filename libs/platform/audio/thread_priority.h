#pragma once

// Real-time scheduling for an audio thread while it renders to a device: the
// counterpart of registering a thread for the "Pro Audio" task.

#include <optional>

#include <sched.h>

namespace tulmo::platform::audio {

// Real-time priorities, low among them: above every ordinary thread, below
// the sound server's own threads, which usually run at 5..20 through rtkit.
// The threads that feed the streams run at the first; a thread that works a
// block ahead of one of them (the voice changer's) at the second, so that its
// long blocks never hold the feeding thread back.
inline constexpr int kProAudioPriority = 4;
inline constexpr int kAudioWorkPriority = 2;

// Holds the calling thread in SCHED_FIFO at a low real-time priority and puts
// its previous scheduling back when dropped (on the same thread). Without the
// right to raise the priority there is no guard.
class ProAudioGuard {
  public:
    ProAudioGuard(ProAudioGuard&& o) noexcept;
    ProAudioGuard& operator=(ProAudioGuard&&) = delete;
    ~ProAudioGuard();

    static std::optional<ProAudioGuard> enter(int priority = kProAudioPriority);

  private:
    ProAudioGuard(int policy, int priority) : m_policy(policy), m_priority(priority) {}
    int m_policy;
    int m_priority;
    bool m_active = true;
};

// The calling thread's real-time priority; 0 for an ordinary thread.
int current_real_time_priority();

// Keeps the calling real-time thread on the one CPU the process's audio
// threads share, and puts its previous CPU set back when dropped (on the same
// thread). The first thread to join names the CPU: the one it runs on.
//
// The sound server's callbacks and the threads that fill the streams hand
// each other every packet; on one CPU the woken thread finds the packet in
// the caches and the CPU awake, where a thread on another CPU would be woken
// out of idle for each packet, which costs several times the work itself.
// Only light work belongs there: at one real-time priority a long block holds
// the others back. An ordinary thread does not join (it could not move off a
// busy CPU), nor does one whose CPU set lacks the shared CPU.
class SharedCpuGuard {
  public:
    SharedCpuGuard(SharedCpuGuard&& o) noexcept;
    SharedCpuGuard& operator=(SharedCpuGuard&&) = delete;
    ~SharedCpuGuard();

    static std::optional<SharedCpuGuard> enter();
    // The CPU the audio threads share; -1 before the first joins.
    static int shared_cpu();

  private:
    explicit SharedCpuGuard(const cpu_set_t& previous) : m_previous(previous) {}
    cpu_set_t m_previous;
    bool m_active = true;
};

}  // namespace tulmo::platform::audio
