#pragma once

// The overlay process's shared state: its copy of the four settings it acts
// on (the menu hotkey text, whether the translator card shows, where, and on
// which monitor), the hotkey thread's re-registration handle, and the gate
// that turns many menu requests into one toggle per 600 ms. Also the pure
// arithmetic of the monitors and the window positions.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/webview/overlay_host.h"

namespace tulmo::ui {

inline constexpr std::uint16_t kNoMonitor = 0xFFFF;
inline constexpr std::uint16_t kMaxMonitorIndex = 15;

// Where the card goes.
enum class CardPos : std::uint8_t { Top = 0, TopLeft = 1, TopRight = 2, Bottom = 3 };

struct OverlayState {
    // The hotkey text; the mutex is never held across a call to the core.
    std::mutex mutex;
    std::optional<std::string> menu_hotkey;
    // Asks the hotkey thread to register the stored text again; set once that
    // thread runs (empty until then). Posts without waiting.
    std::function<void()> reregister;
    // Posts a message to the hotkey thread's loop (test builds: a press of
    // the fake hotkey); set with `reregister`.
    std::function<void(std::uint32_t)> post_hotkey;
    // What the hotkey thread has registered now, as {mods, vk}; null: none.
    base::Json registered;

    std::atomic<bool> card{false};
    std::atomic<std::uint8_t> card_pos{0};
    std::atomic<std::uint16_t> monitor_index{kNoMonitor};
    // The window that had the focus when the menu was asked for; menu_hide
    // hands it back. 0: none.
    std::atomic<platform::WindowId> saved_window{0};
};

// Applies a settings object: a changed hotkey text (text against text, or
// text against none) is stored and the hotkey thread asked to register it;
// the card flag, position and monitor index are read as given. Anything but
// an object changes nothing.
void apply_overlay_settings(OverlayState& state, const base::Json& settings);

// The stored hotkey text, copied under the mutex.
std::optional<std::string> stored_menu_hotkey(OverlayState& state);

// ---- monitors and positions ----

// The monitor the index picks among `monitors` sorted (stable) by left, then
// top; none for kNoMonitor or an index beyond the list.
std::optional<platform::OverlayMonitor> list_monitors(
    std::vector<platform::OverlayMonitor> monitors, std::uint16_t index);
// The monitor a window lies on: the largest intersection with `rect`; with no
// window (or no overlap), the primary, else the first. None without monitors.
std::optional<platform::OverlayMonitor> monitor_of(
    const std::vector<platform::OverlayMonitor>& monitors,
    const std::optional<platform::Rect>& rect);

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// The card's corner for position `pos` (any unknown value: top centre).
Point card_position(std::uint8_t pos, int w, int h, const platform::OverlayMonitor& m);
// The menu centred on the monitor's full rectangle.
Point menu_position(int w, int h, const platform::Rect& monitor);
// A full-screen foreground: its full-screen state, or a rectangle covering
// the monitor on all four sides.
bool foreground_fullscreen(const std::optional<platform::ForegroundWindow>& fg,
                           const platform::Rect& monitor);

// ---- the menu toggle gate ----

// Lets one toggle through per 600 ms on the monotonic clock, across threads;
// a reading earlier than the stored time counts as too soon.
class MenuToggleGate {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit MenuToggleGate(Clock clock = [] { return std::chrono::steady_clock::now(); })
        : m_clock(std::move(clock)) {}
    // True when this toggle may go out (and it is stamped).
    bool pass();

  private:
    Clock m_clock;
    std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_last;
};

}  // namespace tulmo::ui
