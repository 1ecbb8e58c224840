#pragma once

// The Controller: the core's one command layer, behind one mutex in a shared,
// reference-counted holder. Every pipe method, hotkey action, remote command
// and housekeeping step reaches the core's state through it.
//
// Lock discipline in types: the Controller inside the holder is reachable only
// through a ControllerGuard, which holds the mutex for as long as it lives.
// Functions that need the lock take a `ControllerGuard&`; functions that must
// not hold it take the `ControllerHandle` and lock it themselves, around their
// state changes only. An operation that aborts while it holds the guard
// releases the mutex on the way out; the next caller locks as usual and uses
// the state as the aborted operation left it (std::mutex has no poisoning).
//
// The event bus is created with the Controller. The holder keeps a sender of
// its own beside the mutex, so that reaching the bus (subscribing, publishing)
// never waits for the lock.

#include <memory>
#include <mutex>

#include "ipc/event_bus.h"
#include "settings/settings.h"
#include "shell/controller_slot.h"

namespace tulmo::core {

struct Controller {
    // The runtime copy of the user settings.
    Settings settings = default_settings();
    // Sender of the bus every event of the Controller goes through.
    EventSender events;
};

// A Controller with the default settings and a new event bus (capacity 256,
// no subscriber yet).
Controller controller_new();

// The locked Controller. Move-only; dropping it releases the lock.
class ControllerGuard {
  public:
    ControllerGuard(ControllerGuard&&) noexcept = default;
    ControllerGuard& operator=(ControllerGuard&&) noexcept = default;
    ControllerGuard(const ControllerGuard&) = delete;
    ControllerGuard& operator=(const ControllerGuard&) = delete;

    Controller& operator*() const { return *m_controller; }
    Controller* operator->() const { return m_controller; }

  private:
    friend class SharedController;
    ControllerGuard(std::unique_lock<std::mutex> lock, Controller& controller)
        : m_lock(std::move(lock)), m_controller(&controller) {}

    std::unique_lock<std::mutex> m_lock;
    Controller* m_controller;
};

// The holder: the Controller behind its one mutex. Shared as ControllerHandle
// (shell/controller_slot.h).
class SharedController {
  public:
    explicit SharedController(Controller controller);
    SharedController(const SharedController&) = delete;
    SharedController& operator=(const SharedController&) = delete;

    // Waits for the mutex.
    ControllerGuard lock();
    // A sender of the Controller's bus, without the lock.
    const EventSender& event_sender() const { return m_events; }

  private:
    std::mutex m_mutex;
    Controller m_controller;
    const EventSender m_events;
};

// Puts the Controller behind its mutex.
ControllerHandle share_controller(Controller controller);

// Locks the shared Controller (waiting as long as another holder keeps it).
ControllerGuard lock_controller(const ControllerHandle& state);

}  // namespace tulmo::core
