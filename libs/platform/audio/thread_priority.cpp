/*
 * Each guard's `enter` reads the calling thread's current setting, applies the new one and returns
 * an object holding the old one, or nullopt if a step fails, leaving the thread as it was. The
 * destructors write the saved setting to whichever thread runs them. SharedCpuGuard admits only
 * SCHED_FIFO or SCHED_RR threads, so ProAudioGuard has to be entered first.
 */
#include "platform/audio/thread_priority.h"

#include <atomic>

#include <pthread.h>
#include <sched.h>

namespace tulmo::platform::audio {

namespace {
// -1 until named; the only write swaps from -1, so the choice then stays for the life of the
// process.
std::atomic<int> g_shared_cpu{-1};
}  // namespace

ProAudioGuard::ProAudioGuard(ProAudioGuard&& o) noexcept
    : m_policy(o.m_policy), m_priority(o.m_priority), m_active(o.m_active) {
    // Without this the moved-from guard's destructor would undo the scheduling while the new guard
    // still stands.
    o.m_active = false;
}

ProAudioGuard::~ProAudioGuard() {
    if (!m_active) return;
    sched_param p{};
    p.sched_priority = m_priority;
    pthread_setschedparam(pthread_self(), m_policy, &p);
}

std::optional<ProAudioGuard> ProAudioGuard::enter(int priority) {
    int policy = 0;
    sched_param old{};
    if (pthread_getschedparam(pthread_self(), &policy, &old) != 0) return std::nullopt;
    sched_param p{};
    p.sched_priority = priority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0) return std::nullopt;
    return ProAudioGuard(policy, old.sched_priority);
}

int current_real_time_priority() {
    int policy = 0;
    sched_param p{};
    if (pthread_getschedparam(pthread_self(), &policy, &p) != 0) return 0;
    return policy == SCHED_FIFO || policy == SCHED_RR ? p.sched_priority : 0;
}

SharedCpuGuard::SharedCpuGuard(SharedCpuGuard&& o) noexcept
    : m_previous(o.m_previous), m_active(o.m_active) {
    o.m_active = false;
}

SharedCpuGuard::~SharedCpuGuard() {
    if (m_active) pthread_setaffinity_np(pthread_self(), sizeof m_previous, &m_previous);
}

int SharedCpuGuard::shared_cpu() { return g_shared_cpu.load(std::memory_order_acquire); }

std::optional<SharedCpuGuard> SharedCpuGuard::enter() {
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return std::nullopt;
    if (policy != SCHED_FIFO && policy != SCHED_RR) return std::nullopt;
    cpu_set_t previous;
    CPU_ZERO(&previous);
    if (pthread_getaffinity_np(pthread_self(), sizeof previous, &previous) != 0)
        return std::nullopt;
    int cpu = g_shared_cpu.load(std::memory_order_acquire);
    // If threads on CPUs 2 and 5 both read -1 and the first wins, the other's exchange fails and
    // loads 2, so both pin to 2.
    if (cpu < 0) {
        const int here = sched_getcpu();
        if (here < 0 || here >= CPU_SETSIZE) return std::nullopt;
        // Another thread may name it first: `cpu` then holds its choice.
        if (g_shared_cpu.compare_exchange_strong(cpu, here, std::memory_order_acq_rel)) cpu = here;
    }
    // Pinning regardless would move the thread onto a CPU its own set excludes.
    if (!CPU_ISSET(cpu, &previous)) return std::nullopt;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) return std::nullopt;
    return SharedCpuGuard(previous);
}

}  // namespace tulmo::platform::audio
