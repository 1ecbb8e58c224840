#pragma once

// The core's one stop flag: created false at start-up, set once by the main
// thread at shutdown, polled by every long-running worker.

#include <atomic>
#include <cstdint>
#include <memory>

namespace tulmo::base {

class QuitFlag {
public:
    QuitFlag() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
    bool is_set() const { return m_flag->load(std::memory_order_acquire); }
    void set() const { m_flag->store(true, std::memory_order_release); }

    // Sleeps `ms` in short steps; returns false early when the flag is set.
    bool sleep_unless_set(std::int64_t ms) const;

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

}  // namespace tulmo::base
