#pragma once

// One system-wide hotkey for a process that has no keyboard focus: the
// stand-in for RegisterHotKey with MOD_NOREPEAT. The X11 form grabs the key
// on the root window of its own connection (so the press never reaches the
// focused window), under every combination of the CapsLock and NumLock
// bits, and counts a press only after a release of that key (auto-repeat
// gives presses without releases). A keyboard mapping change registers the
// key again with the new keycodes.
//
// Threads: one thread owns an instance and makes every call.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/error.h"

namespace tulmo::platform {

struct GlobalKey {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
    std::uint16_t vk = 0;  // a Windows virtual-key code
    bool operator==(const GlobalKey&) const = default;
};

class GlobalHotkey {
  public:
    virtual ~GlobalHotkey() = default;
    // The descriptor to watch for input (-1: none).
    virtual int fd() const = 0;
    // Replaces the registration with `key` (nothing: none). False when the
    // desktop refused it (another client holds the combination); nothing is
    // registered then.
    virtual bool set(std::optional<GlobalKey> key) = 0;
    virtual std::optional<GlobalKey> current() const = 0;
    // Handles what has arrived; the number of presses counted.
    virtual int dispatch() = 0;
    // Whether the desktop connection is gone (nothing more will come).
    virtual bool dead() const = 0;
};

// On the X display DISPLAY names.
base::Result<std::unique_ptr<GlobalHotkey>> open_x11_global_hotkey();

// Registrations are recorded; presses are injected by `press`.
class FakeGlobalHotkey final : public GlobalHotkey {
  public:
    int fd() const override { return -1; }
    bool set(std::optional<GlobalKey> key) override;
    std::optional<GlobalKey> current() const override { return m_key; }
    int dispatch() override;
    bool dead() const override { return false; }
    // A press of the registered key (ignored when none is registered).
    void press();
    // The next set() is refused, as a combination another client holds.
    void refuse_next() { m_refuse_next = true; }

  private:
    std::optional<GlobalKey> m_key;
    int m_pending = 0;
    bool m_refuse_next = false;
};

}  // namespace tulmo::platform
