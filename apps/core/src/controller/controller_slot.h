#pragma once

// controller_slot: the process-wide, set-once slot with a handle of the
// shared Controller, filled by start-up before any thread that reads it
// exists. The method dispatcher reads it for the methods that start
// background work and answers "çekirdek hazır değil" while it is empty.

#include <memory>
#include <mutex>
#include <optional>

namespace tulmo::core {

// A value that can be stored once and read from any thread.
template <class T>
class SetOnce {
  public:
    // Stores `value` when the slot is empty; false (and `value` dropped) when
    // it was filled before.
    bool set(T value) {
        std::lock_guard lock(m_mutex);
        if (m_value) return false;
        m_value = std::move(value);
        return true;
    }
    // A copy of the stored value; nothing while the slot is empty.
    std::optional<T> get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

  private:
    mutable std::mutex m_mutex;
    std::optional<T> m_value;
};

// The Controller behind its one mutex (defined with the Controller); the
// shared Controller is a reference-counted handle of it.
class SharedController;
using ControllerHandle = std::shared_ptr<SharedController>;

SetOnce<ControllerHandle>& controller_slot();

}  // namespace tulmo::core
