#pragma once

// The key-state model behind the hotkeys: raw key and button events of the
// whole desktop come in (platform/input/input_source.h), presses with the
// modifiers held at that moment and releases go out, as HotkeyEvents, to the
// hotkey dispatch. It lives on the main thread.
//
// Rules, for the events of one source:
//   - modifier keys (Shift 0x10/0xA0/0xA1, Ctrl 0x11/0xA2/0xA3, Alt
//     0x12/0xA4/0xA5, Win 0x5B/0x5C) only set or clear their group's flag;
//     their release still goes out, with the code as received;
//   - a key down that is already held is the keyboard's auto-repeat and goes
//     out only when its last down is more than 1500 ms ago (its release was
//     lost); a mouse button goes out on every down;
//   - a down while a modifier flag is set and no modifier event came for more
//     than 1500 ms first checks the flags against the live keyboard (a
//     modifier's release may have been lost) and clears those whose key is up;
//   - every up goes out as one release;
//   - a session event (lock, unlock, connect, disconnect, logon) clears
//     everything held, since releases may have been lost meanwhile.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/input/input_source.h"

#include "settings/hotkey.h"

namespace tulmo::platform {
class MainLoop;
}

namespace tulmo::core {

class HotkeyController;

// Milliseconds of a monotonic clock whose zero is its first reading.
std::uint64_t raw_input_clock_ms();

class RawInputState {
  public:
    using Sink = std::function<void(const HotkeyEvent&)>;
    using LiveKey = std::function<bool(std::uint16_t vk)>;
    using Clock = std::function<std::uint64_t()>;

    RawInputState(Sink sink, LiveKey live_key, Clock clock = raw_input_clock_ms);

    void apply(const platform::RawInputEvent& event);
    // A session-change code; only 1 to 5, 7 and 8 are acted on.
    void session_event(std::uint32_t code);

  private:
    void apply_one(const platform::RawInputEvent& event);
    void repair_stuck_modifiers();

    Sink m_sink;
    LiveKey m_live_key;
    Clock m_clock;
    std::vector<std::pair<HotkeyTrigger, std::uint64_t>> m_held;
    bool m_ctrl = false;
    bool m_shift = false;
    bool m_alt = false;
    bool m_win = false;
    std::uint64_t m_last_modifier_ms = 0;
    // Set while an event is handled: an event that arrives from inside the
    // sink (a nested loop run) is dropped rather than handled half-way.
    bool m_busy = false;
};

// The raw-input "window": the desktop's input source, watched on the main
// loop, feeding one RawInputState. Lives until the process ends.
class RawInputWindow {
  public:
    // With `source_factory` given, the source it makes (tests); otherwise
    // the X11 raw input and logind's session events.
    using SourceFactory = std::function<base::Result<std::unique_ptr<platform::InputSource>>(
        platform::InputHandlers)>;

    RawInputWindow() = default;
    RawInputWindow(const RawInputWindow&) = delete;
    RawInputWindow& operator=(const RawInputWindow&) = delete;

    RawInputState* state() const { return m_state.get(); }
    platform::InputSource* source() const { return m_source.get(); }

  private:
    friend base::Result<std::unique_ptr<RawInputWindow>> create_raw_input_window(
        platform::MainLoop&, RawInputState::Sink, SourceFactory);
    std::unique_ptr<RawInputState> m_state;
    std::unique_ptr<platform::InputSource> m_source;
    std::unique_ptr<platform::SessionWatch> m_session;
};

// Start-up's raw-input step: the events go to `sink`, on the main loop's
// thread. Without a display (none named, none that accepts a connection, or
// a Wayland session without X) there are no hotkeys: that is logged once and
// the window has no source; start-up goes on. A display that refuses raw input fails with "Raw
// Input kaydı" and the cause. Without the login manager's session events the stuck keys heal by the
// 1500 ms rules only, which is logged.
base::Result<std::unique_ptr<RawInputWindow>> create_raw_input_window(
    platform::MainLoop& loop, RawInputState::Sink sink,
    RawInputWindow::SourceFactory source_factory = {});

// The same with the sink bound to the hotkey dispatch of `controller`.
base::Result<std::unique_ptr<RawInputWindow>> create_raw_input_window(
    platform::MainLoop& loop, std::shared_ptr<HotkeyController> controller);

}  // namespace tulmo::core
