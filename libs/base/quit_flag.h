#pragma once

// The core's one stop flag: created false at start-up, set once by the main
// thread at shutdown, read by every long-running worker. A worker that waits
// between its cycles sleeps on it and wakes when it is set, not before.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tulmo::base {

class QuitFlag {
  public:
    QuitFlag() : m_state(std::make_shared<State>()) {}
    bool is_set() const { return m_state->flag.load(std::memory_order_acquire); }
    void set() const;

    // Sleeps `ms`; returns false at once when the flag is or becomes set.
    bool sleep_unless_set(std::int64_t ms) const;

  private:
    struct State {
        std::atomic<bool> flag{false};
        std::mutex mutex;
        std::condition_variable changed;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace tulmo::base
