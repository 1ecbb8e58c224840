#pragma once

// The overlay's window commands and its event handling: `menu_show`,
// `menu_hide` and `overlay_hide` (main thread), the card placement, the menu
// toggle, and `handle_overlay_event` (the event thread), which queues every
// window change and every forwarded event on the host's main thread in
// arrival order.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/webview/overlay_host.h"

#include "overlay/overlay_state.h"

namespace tulmo::ui {

// Shows the menu centred on the chosen monitor: "none" (no window or no
// size), "nofocus" (over a full-screen window, or the focus was refused) or
// "focus".
std::string menu_show(platform::OverlayHost& host, OverlayState& state);
// Hides the menu and, when it had the focus, hands it back to the saved window.
void menu_hide(platform::OverlayHost& host, OverlayState& state);
void overlay_hide(platform::OverlayHost& host);
// Places and shows the card at position `pos`; skipped without its window,
// its size or a monitor. Main thread.
void place_card(platform::OverlayHost& host, OverlayState& state, std::uint8_t pos);

struct OverlayContext {
    OverlayState& state;
    platform::OverlayHost& host;
    MenuToggleGate& gate;
    // Sends one payload as "core-event" to a window (main thread).
    std::function<void(std::string_view label, base::Json payload)> emit;
    // "settings.get" on a fresh connection; nothing when it failed.
    std::function<std::optional<base::Json>()> fetch_settings;
    // Told of every event the relay hands on, its own "resync" and
    // "disconnected" included (the test bridge records them; "disconnected"
    // reaches no window). Empty: nobody asks.
    std::function<void(const base::Json& event)> relayed;
};

// One {"type":"menu_toggle"} to the menu per 600 ms. From any thread.
void emit_menu_toggle(OverlayContext& ctx);

// One event of the core (or the relay's "resync" and "disconnected").
void handle_overlay_event(OverlayContext& ctx, const base::Json& event);

}  // namespace tulmo::ui
