#include "base/quit_flag.h"

#include <chrono>

namespace tulmo::base {

void QuitFlag::set() const {
    {
        // Under the mutex, so a sleeper between its check and its wait sees it.
        std::lock_guard lock(m_state->mutex);
        m_state->flag.store(true, std::memory_order_release);
    }
    m_state->changed.notify_all();
}

bool QuitFlag::sleep_unless_set(std::int64_t ms) const {
    std::unique_lock lock(m_state->mutex);
    if (ms > 0)
        m_state->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return is_set(); });
    return !is_set();
}

}  // namespace tulmo::base
