#include "platform/audio/thread_priority.h"

#include <pthread.h>
#include <sched.h>

namespace tulmo::platform::audio {

namespace {
// Low among real-time priorities: above every ordinary thread, below the
// sound server's own threads, which usually run at 5..20 through rtkit.
constexpr int kProAudioPriority = 4;
}  // namespace

ProAudioGuard::ProAudioGuard(ProAudioGuard&& o) noexcept
    : m_policy(o.m_policy), m_priority(o.m_priority), m_active(o.m_active) {
    o.m_active = false;
}

ProAudioGuard::~ProAudioGuard() {
    if (!m_active) return;
    sched_param p{};
    p.sched_priority = m_priority;
    pthread_setschedparam(pthread_self(), m_policy, &p);
}

std::optional<ProAudioGuard> ProAudioGuard::enter() {
    int policy = 0;
    sched_param old{};
    if (pthread_getschedparam(pthread_self(), &policy, &old) != 0) return std::nullopt;
    sched_param p{};
    p.sched_priority = kProAudioPriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0) return std::nullopt;
    return ProAudioGuard(policy, old.sched_priority);
}

}  // namespace tulmo::platform::audio
