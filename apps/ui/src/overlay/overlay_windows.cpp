#include "overlay/overlay_windows.h"

#include <memory>

namespace tulmo::ui {

namespace {

using platform::OverlayMonitor;

constexpr std::string_view kMenu = "menu";
constexpr std::string_view kCard = "overlay";

std::optional<platform::Rect> rect_of(const std::optional<platform::ForegroundWindow>& fg) {
    if (!fg) return std::nullopt;
    return fg->rect;
}

// Posts one payload for a window to the main thread.
void forward(OverlayContext& ctx, std::string_view label, const base::Json& event) {
    ctx.host.post([&ctx, label = std::string(label), event] { ctx.emit(label, event); });
}

}  // namespace

std::string menu_show(platform::OverlayHost& host, OverlayState& state) {
    const platform::WindowId menu = host.window(kMenu);
    if (menu == 0) return "none";
    const auto size = host.size(kMenu);
    if (!size) return "none";
    const auto fg = host.foreground();
    // A toggle during the closing animation finds the menu itself in front:
    // the game saved before stays the one to get the focus back.
    const bool own = fg && (fg->id == menu || (fg->id != 0 && fg->id == host.window(kCard)));
    if (!own) state.saved_window.store(fg ? fg->id : 0, std::memory_order_relaxed);

    const auto monitors = host.monitors();
    const auto fg_monitor = monitor_of(monitors, rect_of(fg));
    auto chosen = list_monitors(monitors, state.monitor_index.load(std::memory_order_relaxed));
    if (!chosen) chosen = fg_monitor;
    const platform::Rect area = chosen ? chosen->full : platform::Rect{};
    const Point at = menu_position(size->width, size->height, area);
    const bool fullscreen = fg_monitor && !own && foreground_fullscreen(fg, fg_monitor->full);

    // Still mapped (the closing animation runs): unmapped first, since the
    // override-redirect state takes effect only at the next map.
    if (host.visible(kMenu)) host.hide(kMenu);
    if (fullscreen) {
        host.set_no_activate(kMenu, true);
        host.set_override_redirect(kMenu, true);
        host.move_show_raise(kMenu, at.x, at.y);
        return "nofocus";
    }
    host.set_override_redirect(kMenu, false);
    host.set_no_activate(kMenu, false);
    host.move_show_raise(kMenu, at.x, at.y);
    if (host.present_and_confirm(kMenu)) return "focus";
    host.set_no_activate(kMenu, true);
    return "nofocus";
}

void menu_hide(platform::OverlayHost& host, OverlayState& state) {
    if (host.window(kMenu) == 0) return;
    const bool had_focus = host.has_focus(kMenu);
    host.hide(kMenu);
    const platform::WindowId saved = state.saved_window.exchange(0, std::memory_order_relaxed);
    if (had_focus && saved != 0) host.focus_window(saved);
}

void overlay_hide(platform::OverlayHost& host) {
    if (host.window(kCard) != 0) host.hide(kCard);
}

void place_card(platform::OverlayHost& host, OverlayState& state, std::uint8_t pos) {
    if (host.window(kCard) == 0) return;
    const auto size = host.size(kCard);
    if (!size) return;
    const auto monitors = host.monitors();
    auto monitor = list_monitors(monitors, state.monitor_index.load(std::memory_order_relaxed));
    if (!monitor) monitor = monitor_of(monitors, rect_of(host.foreground()));
    if (!monitor) return;
    const Point at = card_position(pos, size->width, size->height, *monitor);
    host.move_show_raise(kCard, at.x, at.y);
}

void emit_menu_toggle(OverlayContext& ctx) {
    if (!ctx.gate.pass()) return;
    forward(ctx, kMenu, base::Json{{"type", "menu_toggle"}});
}

void handle_overlay_event(OverlayContext& ctx, const base::Json& event) {
    if (!event.is_object()) return;
    auto type_it = event.find("type");
    if (type_it == event.end() || !type_it->is_string()) return;
    const std::string& type = type_it->get_ref<const std::string&>();
    if (type == "resync") {
        if (ctx.fetch_settings) {
            if (auto settings = ctx.fetch_settings()) apply_overlay_settings(ctx.state, *settings);
        }
        forward(ctx, kCard, event);
        forward(ctx, kMenu, event);
    } else if (type == "settings_changed") {
        if (auto it = event.find("settings"); it != event.end()) {
            apply_overlay_settings(ctx.state, *it);
        }
        forward(ctx, kCard, event);
        forward(ctx, kMenu, event);
    } else if (type == "translator") {
        if (ctx.state.card.load(std::memory_order_relaxed)) {
            const std::uint8_t pos = ctx.state.card_pos.load(std::memory_order_relaxed);
            ctx.host.post([&ctx, pos] { place_card(ctx.host, ctx.state, pos); });
        }
        forward(ctx, kCard, event);
    } else if (type == "grabbed") {
        ctx.host.post([&ctx] { place_card(ctx.host, ctx.state, 0); });
        forward(ctx, kCard, event);
    } else if (type == "translator_level") {
        forward(ctx, kCard, event);
    } else if (type == "menu_toggle") {
        emit_menu_toggle(ctx);
    } else if (type == "all_stopped" || type == "voice_started" || type == "voice_stopped" ||
               type == "library_changed") {
        forward(ctx, kMenu, event);
    }
}

}  // namespace tulmo::ui
