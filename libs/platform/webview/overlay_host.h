#pragma once

// What the overlay process asks of the desktop for its two windows ("menu"
// and "overlay"): their size, position, visibility and focus, the
// no-activate and override-redirect states, the monitors and the foreground
// window. The GTK/X11 host implements it; the scripted host stands in for it
// headless (the test bridge and the unit tests).
//
// Threads: `post` may be called from any thread and runs its function on the
// host's main thread in call order; every other call is made there.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tulmo::platform {

// A rectangle in desktop coordinates: right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Rect&) const = default;
};

struct OverlayMonitor {
    Rect full;
    Rect work;
    bool primary = false;
    bool operator==(const OverlayMonitor&) const = default;
};

// A top-level window of any client (an X window id); 0 is none.
using WindowId = std::uint64_t;

struct ForegroundWindow {
    WindowId id = 0;
    // Its frame's rectangle, when it can be read.
    std::optional<Rect> rect;
    // It is in the desktop's full-screen state.
    bool fullscreen = false;
};

struct WindowSize {
    int width = 0;
    int height = 0;
};

class OverlayHost {
  public:
    virtual ~OverlayHost() = default;

    // Runs `fn` on the main thread, after everything posted before it.
    virtual void post(std::function<void()> fn) = 0;

    // The window `label`'s id; 0 when it does not exist (or has no native
    // window yet).
    virtual WindowId window(std::string_view label) = 0;
    // Its outer size; nothing when it cannot be read.
    virtual std::optional<WindowSize> size(std::string_view label) = 0;
    virtual bool visible(std::string_view label) = 0;

    // Never takes the focus (the input hint off) or may take it.
    virtual void set_no_activate(std::string_view label, bool on) = 0;
    // Unmanaged by the window manager from its next map on.
    virtual void set_override_redirect(std::string_view label, bool on) = 0;
    // Clicks and the pointer fall through it to the window below.
    virtual void set_click_through(std::string_view label) = 0;
    // Moves it to x, y, shows it and raises it above the others.
    virtual void move_show_raise(std::string_view label, int x, int y) = 0;
    // Asks for the focus and waits briefly for the desktop to give it; true
    // when it did.
    virtual bool present_and_confirm(std::string_view label) = 0;
    virtual void hide(std::string_view label) = 0;
    // Whether the window `label` has the keyboard focus; false on an error.
    virtual bool has_focus(std::string_view label) = 0;

    // The window the user works in now, if any.
    virtual std::optional<ForegroundWindow> foreground() = 0;
    // Hands the focus to another client's window; errors are ignored.
    virtual void focus_window(WindowId id) = 0;
    virtual std::vector<OverlayMonitor> monitors() = 0;
};

}  // namespace tulmo::platform
