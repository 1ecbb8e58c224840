/*
 * Implements waiting and time on two clocks, one backed by the operating system and one whose time
 * changes only inside `advance_ms`. A virtual wait puts a Waiter in a shared list and blocks until
 * its event, word or deadline makes it runnable. `advance_ms` reads that list to pick the next
 * instant, wakes the waiters, then blocks until the attached threads wait again. One mutex guards
 * the virtual time, the lists and the event flags.
 */
#include "platform/audio/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/wait_word.h"

namespace tulmo::platform::audio {

namespace {
// Lets `wait_until` tell whether the current thread's wait counts towards settling. A thread has
// one slot, so a second attach overwrites the first.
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

void RealClock::wait_word(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
                          std::int64_t timeout_ms) {
    platform::wait_word(word, seen, std::chrono::milliseconds(timeout_ms));
}

void RealClock::wake_word(std::atomic<std::uint32_t>& word) { platform::bump_and_wake(word); }

Clock& real_clock() {
    static RealClock* clock = new RealClock();  // never destroyed: threads may use it at exit
    return *clock;
}

// ---- virtual clock ----

std::int64_t VirtualClock::now_ns() {
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::int64_t VirtualClock::deadline_after(std::int64_t timeout_ms) {
    std::lock_guard lock(m_mutex);
    // The deadline is absolute: at 5,000,000 ns a timeout of 10 ms gives 15,000,000. A negative
    // timeout counts as 0, so such a wait is runnable at once.
    return m_now + std::max<std::int64_t>(0, timeout_ms) * 1'000'000;
}

void VirtualClock::sleep_ms(std::int64_t ms) {
    Waiter w{nullptr, deadline_after(ms)};
    wait_until(w);
}

bool VirtualClock::wait(StreamEvent& event, std::int64_t timeout_ms) {
    Waiter w{&event, deadline_after(timeout_ms)};
    return wait_until(w);
}

void VirtualClock::wait_word(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
                             std::int64_t timeout_ms) {
    Waiter w{nullptr, deadline_after(timeout_ms), &word, seen};
    wait_until(w);
}

// Changed under the clock's lock, so a waiter that checked the word under it
// cannot miss the change.
void VirtualClock::wake_word(std::atomic<std::uint32_t>& word) {
    {
        std::lock_guard lock(m_mutex);
        word.fetch_add(1, std::memory_order_acq_rel);
    }
    m_cv.notify_all();
    m_settle_cv.notify_all();
}

// Needs the clock's lock. `settled_locked` also asks this about other threads' waits, so a thread
// whose wait is over but which has not woken yet counts as running, not blocked.
bool VirtualClock::Waiter::runnable(std::int64_t now) const {
    return (event && event->m_signalled) ||
           (word && word->load(std::memory_order_acquire) != seen) || now >= deadline;
}

bool VirtualClock::wait_until(Waiter& w) {
    std::unique_lock lock(m_mutex);
    const bool attached = t_attached_clock == this;
    // The lists point to a Waiter on the caller's stack, so both entries must be erased before
    // this returns.
    m_waiters.push_back(&w);
    if (attached) m_attached_waiters.push_back(&w);
    m_settle_cv.notify_all();
    m_cv.wait(lock, [&] { return m_released || w.runnable(m_now); });
    std::erase(m_waiters, &w);
    if (attached) std::erase(m_attached_waiters, &w);
    const bool got = w.event && w.event->m_signalled;
    if (got) w.event->m_signalled = false;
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
    // The event flag shares the mutex of the waiters' checks, so a `set` cannot slip in between a
    // check and the sleep after it. The event points into the clock and must not be used once the
    // clock is gone.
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
    // Must be destroyed on the thread that attached, because the detach clears the thread-local
    // slot of whichever thread runs it.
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
    for (const Waiter* w : m_attached_waiters)
        if (!w->runnable(m_now)) ++blocked;
    // With two attached threads sleeping until 10 ms and 20 ms, a clock at 10 ms counts one
    // blocked, so it is not settled until the first waits again. With none attached, 0 >= 0 holds
    // at once.
    return blocked >= m_attached;
}

void VirtualClock::settle(std::unique_lock<std::mutex>& lock) {
    m_settle_cv.wait_for(lock, kSettleLimit, [&] { return settled_locked(); });
}

void VirtualClock::set_tick(std::int64_t period_ns, std::function<void(std::int64_t)> tick) {
    std::lock_guard lock(m_mutex);
    m_tick_period = period_ns;
    // The first multiple strictly after now: at 25 ms with a 10 ms period, (2 + 1) * 10 = 30, and
    // at exactly 20 ms also 30.
    m_next_tick = period_ns > 0 ? (m_now / period_ns + 1) * period_ns : 0;
    m_tick = std::move(tick);
}

void VirtualClock::advance_ms(std::int64_t ms) {
    std::unique_lock lock(m_mutex);
    const std::int64_t target = m_now + std::max<std::int64_t>(0, ms) * 1'000'000;
    // Gives attached threads time to list their waits, or the first step could jump past a
    // deadline not yet known.
    settle(lock);
    while (m_now < target && !m_released) {
        std::int64_t next = target;
        // Expired deadlines are skipped, or the step would not move forward. From 0, advancing 25
        // ms with a 10 ms tick and a sleeper due at 15 stops at 10, 15, 20 and 25.
        for (const Waiter* w : m_waiters)
            if (w->deadline > m_now) next = std::min(next, w->deadline);
        if (m_tick && m_tick_period > 0) next = std::min(next, m_next_tick);
        m_now = next;
        if (m_tick && m_tick_period > 0 && m_now >= m_next_tick) {
            m_next_tick += m_tick_period;
            // The copy stays valid if `set_tick` replaces `m_tick` while the lock is off. The lock
            // has to be off because a tick that sets an event of this clock takes the same
            // non-recursive mutex.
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
