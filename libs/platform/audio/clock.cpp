#include "platform/audio/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tulmo::platform::audio {

namespace {
thread_local VirtualClock* t_attached_clock = nullptr;
// How long `advance` waits for attached threads to settle before it moves
// on anyway (a thread blocked outside the clock would otherwise hang a test).
constexpr auto kSettleLimit = std::chrono::seconds(10);
}  // namespace

void StreamEvent::set() { m_clock->on_event_set(*this); }

void StreamEvent::reset() {
    std::lock_guard lock(*m_lock);
    m_signalled = false;
}

bool StreamEvent::is_set() const {
    std::lock_guard lock(*m_lock);
    return m_signalled;
}

std::shared_ptr<StreamEvent> Clock::create_event() {
    return std::shared_ptr<StreamEvent>(new StreamEvent(this, nullptr));
}

// ---- real clock ----

std::int64_t RealClock::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RealClock::sleep_ms(std::int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool RealClock::wait(StreamEvent& event, std::int64_t timeout_ms) {
    std::unique_lock lock(*event.m_lock);
    const bool got =
        event.m_cv.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(0, timeout_ms)),
                            [&] { return event.m_signalled; });
    if (got) event.m_signalled = false;
    return got;
}

void RealClock::on_event_set(StreamEvent& event) {
    {
        std::lock_guard lock(*event.m_lock);
        event.m_signalled = true;
    }
    event.m_cv.notify_one();
}

Clock& real_clock() {
    static RealClock* clock = new RealClock();  // never destroyed: threads may use it at exit
    return *clock;
}

// ---- virtual clock ----

std::int64_t VirtualClock::now_ns() {
    std::lock_guard lock(m_mutex);
    return m_now;
}

void VirtualClock::sleep_ms(std::int64_t ms) {
    std::int64_t deadline;
    {
        std::lock_guard lock(m_mutex);
        deadline = m_now + std::max<std::int64_t>(0, ms) * 1'000'000;
    }
    wait_until(nullptr, deadline);
}

bool VirtualClock::wait(StreamEvent& event, std::int64_t timeout_ms) {
    std::int64_t deadline;
    {
        std::lock_guard lock(m_mutex);
        deadline = m_now + std::max<std::int64_t>(0, timeout_ms) * 1'000'000;
    }
    return wait_until(&event, deadline);
}

bool VirtualClock::wait_until(StreamEvent* event, std::int64_t deadline) {
    std::unique_lock lock(m_mutex);
    Waiter w{event, deadline};
    const bool attached = t_attached_clock == this;
    m_waiters.push_back(&w);
    if (attached) m_attached_waiters.push_back(&w);
    m_settle_cv.notify_all();
    m_cv.wait(lock,
              [&] { return m_released || (event && event->m_signalled) || m_now >= deadline; });
    std::erase(m_waiters, &w);
    if (attached) std::erase(m_attached_waiters, &w);
    const bool got = event && event->m_signalled;
    if (got) event->m_signalled = false;
    return got;
}

void VirtualClock::on_event_set(StreamEvent& event) {
    {
        std::lock_guard lock(m_mutex);
        event.m_signalled = true;
    }
    m_cv.notify_all();
    m_settle_cv.notify_all();
}

std::shared_ptr<StreamEvent> VirtualClock::create_event() {
    return std::shared_ptr<StreamEvent>(new StreamEvent(this, &m_mutex));
}

// Both notify under the lock: a test that saw the count fall to zero may
// destroy the clock at once, and a notify after the unlock would then touch
// a destroyed condition variable.
Clock::Attachment VirtualClock::attach() {
    {
        std::lock_guard lock(m_mutex);
        ++m_attached;
        t_attached_clock = this;
        m_settle_cv.notify_all();
    }
    return Attachment([this] {
        std::lock_guard lock(m_mutex);
        --m_attached;
        t_attached_clock = nullptr;
        m_settle_cv.notify_all();
    });
}

int VirtualClock::attached() const {
    std::lock_guard lock(m_mutex);
    return m_attached;
}

bool VirtualClock::wait_for_attached(int count, std::int64_t real_timeout_ms) {
    std::unique_lock lock(m_mutex);
    return m_settle_cv.wait_for(lock, std::chrono::milliseconds(real_timeout_ms),
                                [&] { return m_attached >= count; });
}

bool VirtualClock::settled_locked() const {
    if (m_released) return true;
    int blocked = 0;
    for (const Waiter* w : m_attached_waiters) {
        const bool runnable = (w->event && w->event->m_signalled) || m_now >= w->deadline;
        if (!runnable) ++blocked;
    }
    return blocked >= m_attached;
}

void VirtualClock::settle(std::unique_lock<std::mutex>& lock) {
    m_settle_cv.wait_for(lock, kSettleLimit, [&] { return settled_locked(); });
}

void VirtualClock::set_tick(std::int64_t period_ns, std::function<void(std::int64_t)> tick) {
    std::lock_guard lock(m_mutex);
    m_tick_period = period_ns;
    m_next_tick = period_ns > 0 ? (m_now / period_ns + 1) * period_ns : 0;
    m_tick = std::move(tick);
}

void VirtualClock::advance_ms(std::int64_t ms) {
    std::unique_lock lock(m_mutex);
    const std::int64_t target = m_now + std::max<std::int64_t>(0, ms) * 1'000'000;
    settle(lock);
    while (m_now < target && !m_released) {
        std::int64_t next = target;
        for (const Waiter* w : m_waiters)
            if (w->deadline > m_now) next = std::min(next, w->deadline);
        if (m_tick && m_tick_period > 0) next = std::min(next, m_next_tick);
        m_now = next;
        if (m_tick && m_tick_period > 0 && m_now >= m_next_tick) {
            m_next_tick += m_tick_period;
            auto tick = m_tick;
            const std::int64_t at = m_now;
            lock.unlock();
            tick(at);
            lock.lock();
        }
        m_cv.notify_all();
        settle(lock);
    }
}

void VirtualClock::release_all() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_cv.notify_all();
    m_settle_cv.notify_all();
}

}  // namespace tulmo::platform::audio
