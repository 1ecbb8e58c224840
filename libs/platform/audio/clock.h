#pragma once

// The clock that audio threads pace themselves by, and the auto-reset event
// a stream signals once per device period.
//
// The real clock is the monotonic clock. The virtual clock (virtual backend
// only) moves only when a test advances it: a thread that waits on it for a
// time or an event blocks until the test's `advance` reaches the deadline or
// the event is set. Threads that pace themselves by the clock `attach` to
// it, and `advance` lets every attached thread run until it waits again
// before it moves time further, so a test sees the same result on every run
// however the scheduler treats its threads.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tulmo::platform::audio {

class Clock;

// An auto-reset event: `set` wakes one wait (or the next one), which resets
// it. Created by a clock; waits go through that clock.
class StreamEvent {
  public:
    void set();
    // Clears the event without waiting.
    void reset();
    bool is_set() const;

  private:
    friend class Clock;
    friend class RealClock;
    friend class VirtualClock;
    StreamEvent(Clock* clock, std::mutex* lock) : m_clock(clock), m_lock(lock ? lock : &m_own) {}

    Clock* m_clock;
    std::mutex m_own;
    std::mutex* m_lock;  // guards m_signalled: the event's own, or the virtual clock's
    std::condition_variable m_cv;
    bool m_signalled = false;
};

class Clock {
  public:
    virtual ~Clock() = default;

    // Milliseconds (and nanoseconds) of a monotonic time line.
    virtual std::int64_t now_ns() = 0;
    std::int64_t now_ms() { return now_ns() / 1'000'000; }
    virtual void sleep_ms(std::int64_t ms) = 0;
    // Waits until the event is set (true, and resets it) or `timeout_ms`
    // have passed (false).
    virtual bool wait(StreamEvent& event, std::int64_t timeout_ms) = 0;
    virtual std::shared_ptr<StreamEvent> create_event();
    // A word one thread sleeps on until another changes it: `wait_word`
    // returns once `word` no longer holds `seen`, after `timeout_ms`, or
    // spuriously (the caller checks again); `wake_word` adds one to the word
    // and wakes its sleepers. The wake never waits and takes no lock on the
    // real clock (a futex), so an audio block may make it.
    virtual void wait_word(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
                           std::int64_t timeout_ms) = 0;
    virtual void wake_word(std::atomic<std::uint32_t>& word) = 0;

    // A thread that paces itself by this clock holds one of these while it
    // runs (a no-op on the real clock).
    class Attachment {
      public:
        Attachment() = default;
        explicit Attachment(std::function<void()> detach) : m_detach(std::move(detach)) {}
        Attachment(Attachment&& o) noexcept : m_detach(std::move(o.m_detach)) { o.m_detach = {}; }
        Attachment& operator=(Attachment&&) = delete;
        ~Attachment() {
            if (m_detach) m_detach();
        }

      private:
        std::function<void()> m_detach;
    };
    virtual Attachment attach() { return {}; }

  protected:
    friend class StreamEvent;
    virtual void on_event_set(StreamEvent& event) = 0;
};

class RealClock final : public Clock {
  public:
    std::int64_t now_ns() override;
    void sleep_ms(std::int64_t ms) override;
    bool wait(StreamEvent& event, std::int64_t timeout_ms) override;
    void wait_word(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
                   std::int64_t timeout_ms) override;
    void wake_word(std::atomic<std::uint32_t>& word) override;

  protected:
    void on_event_set(StreamEvent& event) override;
};

// The process-wide real clock.
Clock& real_clock();

class VirtualClock final : public Clock {
  public:
    VirtualClock() = default;

    std::int64_t now_ns() override;
    void sleep_ms(std::int64_t ms) override;
    bool wait(StreamEvent& event, std::int64_t timeout_ms) override;
    std::shared_ptr<StreamEvent> create_event() override;
    void wait_word(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
                   std::int64_t timeout_ms) override;
    void wake_word(std::atomic<std::uint32_t>& word) override;
    Attachment attach() override;

    // Moves time forward by `ms` (in steps up to each waiter's deadline and
    // each tick boundary), letting attached threads run at every step; then
    // waits until they wait again. Called by tests only.
    void advance_ms(std::int64_t ms);
    // Waits (in real time, at most `real_timeout_ms`) until `count` threads
    // are attached. False on timeout.
    bool wait_for_attached(int count, std::int64_t real_timeout_ms = 5000);
    int attached() const;

    // A hook run at every multiple of `period_ns` that time passes, with the
    // clock's lock released (the virtual device engine ticks here).
    void set_tick(std::int64_t period_ns, std::function<void(std::int64_t now_ns)> tick);

    // Lets every wait return at once, now and later (used when tearing down,
    // so a thread never hangs on a clock nobody advances any more).
    void release_all();

  protected:
    void on_event_set(StreamEvent& event) override;

  private:
    struct Waiter {
        StreamEvent* event;  // null for a plain sleep
        std::int64_t deadline;
        const std::atomic<std::uint32_t>* word = nullptr;  // a wait_word's
        std::uint32_t seen = 0;
        bool runnable(std::int64_t now) const;
    };
    bool settled_locked() const;
    void settle(std::unique_lock<std::mutex>& lock);
    bool wait_until(Waiter& w);
    std::int64_t deadline_after(std::int64_t timeout_ms);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;         // waiters
    std::condition_variable m_settle_cv;  // the advancing test
    std::int64_t m_now = 0;
    int m_attached = 0;
    std::vector<Waiter*> m_waiters;
    std::vector<Waiter*> m_attached_waiters;  // the waits of attached threads
    bool m_released = false;
    std::int64_t m_tick_period = 0;
    std::int64_t m_next_tick = 0;
    std::function<void(std::int64_t)> m_tick;
};

}  // namespace tulmo::platform::audio
