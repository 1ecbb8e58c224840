#pragma once

// Raw input of the desktop session: every key and the extra mouse buttons,
// whichever window has the focus, plus the session events after which held
// keys may have lost their release. The stand-in for Windows Raw Input and
// the session notifications.
//
// Keys come as Windows virtual-key codes (see x11_keymap.h for how X keys are
// named); mouse buttons as 3 (middle), 4 and 5 (the side buttons, X buttons 8
// and 9). Session events carry the Windows session-change codes: 1 console
// connect, 2 console disconnect, 5 logon, 7 lock, 8 unlock.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/error.h"

namespace tulmo::platform {

class MainLoop;

struct RawInputEvent {
    enum class Kind : std::uint8_t { Key, Button };
    Kind kind = Kind::Key;
    std::uint16_t code = 0;  // virtual-key code, or mouse button 3..5
    bool down = false;

    bool operator==(const RawInputEvent&) const = default;
};

// Session-change codes (WTS_*).
inline constexpr std::uint32_t kSessionConsoleConnect = 1;
inline constexpr std::uint32_t kSessionConsoleDisconnect = 2;
inline constexpr std::uint32_t kSessionLogon = 5;
inline constexpr std::uint32_t kSessionLock = 7;
inline constexpr std::uint32_t kSessionUnlock = 8;

struct InputHandlers {
    // Called on the loop's thread, once per event, in the order they happened.
    std::function<void(const RawInputEvent&)> on_input;
    std::function<void(std::uint32_t code)> on_session;
};

class InputSource {
  public:
    virtual ~InputSource() = default;
    // Whether the key `vk` is down at this moment (GetAsyncKeyState's high
    // bit); the generic 0x10, 0x11 and 0x12 mean either key of the pair.
    virtual bool key_down(std::uint16_t vk) = 0;
};

// The X11 raw input (XInput2 raw key and button events on the root window),
// its connection watched on `loop`. Fails with "ekran yok (DISPLAY boş)"
// when no display is named, and with "Raw Input kaydı" when the server has
// no XInput2 or refuses the selection.
base::Result<std::unique_ptr<InputSource>> open_x11_input(MainLoop& loop, InputHandlers handlers);

// The session events of the login manager (logind's Lock, Unlock and the
// session's Active property on the system bus), delivered on the thread
// whose default GLib context runs (the main loop's). Dropping it ends them.
class SessionWatch {
  public:
    virtual ~SessionWatch() = default;
};
base::Result<std::unique_ptr<SessionWatch>> watch_login_session(
    std::function<void(std::uint32_t code)> on_session);

// A source that tests script: events go straight to the handlers, and the
// live key state is whatever the script says (a release can be "lost" by
// changing the live state without an event).
class FakeInputSource final : public InputSource {
  public:
    explicit FakeInputSource(InputHandlers handlers) : m_handlers(std::move(handlers)) {}
    // A key event; the live state follows it.
    void key(std::uint16_t vk, bool down);
    void button(std::uint8_t number, bool down);
    void session(std::uint32_t code);
    // Changes the live state only.
    void set_live(std::uint16_t vk, bool down);
    bool key_down(std::uint16_t vk) override;

  private:
    InputHandlers m_handlers;
    bool m_live[256] = {};
};

}  // namespace tulmo::platform
