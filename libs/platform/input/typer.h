#pragma once

// Injected keyboard input: the stand-in for SendInput with Unicode key events
// and for GetAsyncKeyState.
//
// On X11 a character is typed by lending it a spare keycode (one the keyboard
// mapping leaves without any keysym): the keycode is mapped to the
// character's keysym, pressed and released through XTest, and mapped back to
// nothing when the typer is dropped. So no keyboard layout and no modifier is
// involved, and ğ, ş or an emoji type as they are. One character is one key
// (a down and an up event), also outside the Basic Multilingual Plane.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tulmo::platform {

class KeyTyper {
  public:
    virtual ~KeyTyper() = default;
    // Whether the key `vk` is down now (0x10, 0x11, 0x12 mean either key).
    virtual bool key_down(std::uint16_t vk) = 0;
    // Types `text` (Unicode scalar values) as one batch, two key events per
    // character, and returns how many events the system took.
    virtual std::size_t type_batch(std::u32string_view text) = 0;
};

// XTest on its own connection. Fails when no display is named or the server
// has no XTest or no spare keycode.
base::Result<std::unique_ptr<KeyTyper>> open_x11_typer();

// Records what would be typed; the test sets which keys are down and how many
// events a batch is granted.
class FakeTyper final : public KeyTyper {
  public:
    bool key_down(std::uint16_t vk) override;
    std::size_t type_batch(std::u32string_view text) override;

    void set_down(std::uint16_t vk, bool down);
    // From now on, each batch is granted at most `events` events.
    void limit_events(std::size_t events);
    std::vector<std::u32string> batches() const;
    // Hook called before each batch (a test changes the focus there).
    void on_batch(std::function<void(std::size_t index)> hook);

  private:
    mutable std::mutex m_mutex;
    bool m_down[256] = {};
    std::size_t m_limit = static_cast<std::size_t>(-1);
    std::vector<std::u32string> m_batches;
    std::function<void(std::size_t)> m_hook;
};

}  // namespace tulmo::platform
