/*
 * Checks the overlay's logic without a display: hotkey parsing, settings, placement, the toggle
 * gate and the routing of events. The window tests run the real menu and card functions against a
 * ScriptedOverlayHost, which records position, visibility and focus for the checks to read back.
 * Time in the gate test comes from a clock the test moves by hand, so its limits are met exactly.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/webview/scripted_overlay_host.h"

#include "overlay/hotkey_text.h"
#include "overlay/overlay_state.h"
#include "overlay/overlay_windows.h"

namespace tulmo::ui {
namespace {

using namespace std::chrono_literals;
using base::Json;
using platform::ForegroundWindow;
using platform::OverlayMonitor;
using platform::Rect;

// Takes the key first and the modifiers as optional flags, so that a case names only what it
// needs; MenuHotkey itself has the key last.
MenuHotkey hk(std::uint16_t vk, bool ctrl = false, bool shift = false, bool alt = false,
              bool win = false) {
    return MenuHotkey{ctrl, shift, alt, win, vk};
}

TEST(OverlayHotkeyText, ParsesAsTheGrabNeedsIt) {
    // The table fixes the grammar: modifiers ignore case and may repeat, while spaces around the
    // plus and empty parts are refused. Letters, digits, Space and Tab are refused bare or with
    // Shift alone; function keys, numpad keys and Pause may stand alone. Mouse buttons are refused
    // even with Ctrl. Function keys count up from F1 at 0x70, so F13 is 0x70 + 12 = 0x7C and F24
    // is 0x87.
    const std::pair<const char*, std::optional<MenuHotkey>> cases[] = {
        {"Ctrl+M", hk(0x4D, true)},
        {"ctrl+m", hk(0x4D, true)},
        {"CONTROL+M", hk(0x4D, true)},
        {"Ctrl+Ctrl+M", hk(0x4D, true)},
        {"Ctrl+Shift+M", hk(0x4D, true, true)},
        {"Ctrl + M", std::nullopt},
        {"+M", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"Ctrl++M", std::nullopt},
        {"", std::nullopt},
        {"Hyper+M", std::nullopt},
        {"F13", hk(0x7C)},
        {"F1", hk(0x70)},
        {"F24", hk(0x87)},
        {"F0", std::nullopt},
        {"F25", std::nullopt},
        {"Numpad7", hk(0x67)},
        {"NumpadAdd", hk(0x6B)},
        {"Numpad10", std::nullopt},
        {"M", std::nullopt},
        {"Shift+M", std::nullopt},
        {"Space", std::nullopt},
        {"Shift+Tab", std::nullopt},
        {"Shift+1", std::nullopt},
        {"Alt+M", hk(0x4D, false, false, true)},
        {"Ctrl+Space", hk(0x20, true)},
        {"Pause", hk(0x13)},
        {"Win+Esc", hk(0x1B, false, false, false, true)},
        {"Mouse4", std::nullopt},
        {"Ctrl+Mouse5", std::nullopt},
        {"Mouse", std::nullopt},
        {"Mous", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_menu_hotkey(text), want) << text;
}

TEST(OverlaySettings, StoreTheFourValuesAndPostOnlyAChangedHotkey) {
    OverlayState state;
    int posts = 0;
    // Runs while apply_overlay_settings holds the state's mutex, so it does no more than count.
    state.reregister = [&] { ++posts; };
    apply_overlay_settings(state, Json{{"menu_hotkey", "F9"}});
    EXPECT_EQ(posts, 1);
    // The text is the same and only the screen is new, so nothing is posted.
    apply_overlay_settings(state, Json{{"menu_hotkey", "F9"}, {"overlay_screen", 1}});
    EXPECT_EQ(posts, 1);
    apply_overlay_settings(state, Json{{"menu_hotkey", "F10"}});
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(stored_menu_hotkey(state), "F10");
    // Going from a text to none is a change too, and the hotkey thread has to hear of it.
    apply_overlay_settings(state, Json{{"menu_hotkey", nullptr}});
    EXPECT_EQ(posts, 3);
    EXPECT_EQ(stored_menu_hotkey(state), std::nullopt);
    apply_overlay_settings(state, Json{{"menu_hotkey", 5}});  // mistyped: none, unchanged
    EXPECT_EQ(posts, 3);
    apply_overlay_settings(state, Json::array({1}));  // not an object: nothing
    EXPECT_EQ(posts, 3);

    // The null entry stands for a translator object without card_pos; the loop leaves the key out
    // for it.
    const std::pair<Json, std::uint8_t> positions[] = {
        {"top_left", 1}, {"top_right", 2}, {"bottom", 3}, {"top", 0}, {"x", 0}, {nullptr, 0}};
    for (const auto& [pos, want] : positions) {
        Json translator{{"overlay", true}};
        if (!pos.is_null()) translator["card_pos"] = pos;
        apply_overlay_settings(state, Json{{"translator", translator}});
        EXPECT_EQ(state.card_pos.load(), want) << pos;
        EXPECT_TRUE(state.card.load());
    }
    // 40 is clamped to 15; a negative number, a fraction and null all mean no chosen monitor.
    const std::pair<Json, std::uint16_t> screens[] = {
        {2, 2}, {40, 15}, {-1, kNoMonitor}, {1.5, kNoMonitor}, {nullptr, kNoMonitor}};
    for (const auto& [screen, want] : screens) {
        apply_overlay_settings(state, Json{{"overlay_screen", screen}});
        EXPECT_EQ(state.monitor_index.load(), want) << screen;
    }
    // A translator that is no object turns the card off, although the loop above had left it on.
    apply_overlay_settings(state, Json{{"translator", "on"}});
    EXPECT_FALSE(state.card.load());
}

// work_cut shortens the work area at the bottom only, as a panel there would.
OverlayMonitor monitor(int left, int top, int w, int h, bool primary = false, int work_cut = 0) {
    return OverlayMonitor{
        {left, top, left + w, top + h}, {left, top, left + w, top + h - work_cut}, primary};
}

TEST(OverlayPlacement, CardMenuAndMonitors) {
    const OverlayMonitor m = monitor(0, 0, 1920, 1080, true, 40);
    // Centred: (1920 - 720) / 2 = 600. At the right edge x is 1920 - 720 = 1200, and at the bottom
    // y is 1040 - 460 = 580, measured from the work area. Position 9 is unknown and falls back to
    // the top centre.
    EXPECT_EQ(card_position(0, 720, 460, m), (Point{600, 0}));
    EXPECT_EQ(card_position(1, 720, 460, m), (Point{0, 0}));
    EXPECT_EQ(card_position(2, 720, 460, m), (Point{1200, 0}));
    EXPECT_EQ(card_position(3, 720, 460, m), (Point{600, 580}));
    EXPECT_EQ(card_position(9, 720, 460, m), (Point{600, 0}));
    // Rounding toward zero: (801 - 980) / 2 is -89, not -90.
    EXPECT_EQ(menu_position(980, 600, Rect{0, 0, 801, 600}).x, -89);

    // The primary is listed first but lies on the right, so index 0 must follow the left edge and
    // not the list order or the primary flag.
    const std::vector<OverlayMonitor> two = {monitor(1920, 0, 1920, 1080, true),
                                             monitor(-1920, 0, 1920, 1080)};
    EXPECT_EQ(list_monitors(two, 0)->full.left, -1920);
    EXPECT_EQ(list_monitors(two, 1)->full.left, 1920);
    EXPECT_FALSE(list_monitors(two, 15));
    EXPECT_FALSE(list_monitors(two, kNoMonitor));
    // Index 15 falls back to the foreground's monitor, or the primary.
    EXPECT_EQ(monitor_of(two, Rect{-1000, 10, -500, 300})->full.left, -1920);
    EXPECT_EQ(monitor_of(two, std::nullopt)->full.left, 1920);
    // This rectangle touches neither monitor, so the primary is chosen.
    EXPECT_EQ(monitor_of(two, Rect{9000, 0, 9100, 100})->full.left, 1920);
    EXPECT_FALSE(monitor_of({}, std::nullopt));
}

TEST(OverlayPlacement, TheFullScreenTest) {
    const Rect m{0, 0, 1920, 1080};
    // The full-screen state is enough by itself, even with a rectangle smaller than the monitor.
    EXPECT_TRUE(foreground_fullscreen(ForegroundWindow{1, Rect{0, 0, 800, 600}, true}, m));
    EXPECT_TRUE(foreground_fullscreen(ForegroundWindow{1, m, false}, m));
    // One pixel short on the right side is not full screen.
    EXPECT_FALSE(foreground_fullscreen(ForegroundWindow{1, Rect{0, 0, 1919, 1080}, false}, m));
    EXPECT_FALSE(foreground_fullscreen(ForegroundWindow{1, std::nullopt, false}, m));
    EXPECT_FALSE(foreground_fullscreen(std::nullopt, m));
}

TEST(OverlayMenuToggle, OnePer600Ms) {
    // Shared, because the gate keeps its own copy of the clock function and must still see the
    // time this test sets.
    auto now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    MenuToggleGate gate([now] { return *now; });
    EXPECT_TRUE(gate.pass());
    *now += 599ms;
    // The refusal must not move the stamp: only then does 1 ms more make exactly 600 ms since the
    // first pass.
    EXPECT_FALSE(gate.pass());
    *now += 1ms;
    EXPECT_TRUE(gate.pass());
    *now -= 1ms;  // earlier than the stored time
    EXPECT_FALSE(gate.pass());

    // Two threads within 600 ms (a frozen clock, whatever the load): one toggle.
    auto frozen =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    MenuToggleGate shared([frozen] { return *frozen; });
    std::atomic<int> passed{0};
    auto burst_shared = [&] {
        // Each pass adds 1 and each refusal 0. The time never advances, so of the 2000 calls only
        // the very first may get through.
        for (int i = 0; i < 1000; ++i) passed += shared.pass();
    };
    std::thread a(burst_shared), b(burst_shared);
    a.join();
    b.join();
    EXPECT_EQ(passed.load(), 1);
}

// The windows on the scripted host.
struct MenuFixture {
    platform::ScriptedOverlayHost host;
    OverlayState state;
    const platform::WindowId game = 0x400001;
};

TEST(OverlayMenuWindow, ShowAndHideOnTheScriptedHost) {
    {
        MenuFixture f;
        f.host.remove_window("menu");
        EXPECT_EQ(menu_show(f.host, f.state), "none");
        // With no menu window there is nothing to hide, and the saved window has to stay as it
        // was.
        f.state.saved_window = 7;
        menu_hide(f.host, f.state);
        EXPECT_EQ(f.state.saved_window.load(), 7u);
    }
    {
        MenuFixture f;
        // The window exists but its size cannot be read, so it cannot be centred and the answer is
        // the same as for no window.
        f.host.drop_size("menu");
        EXPECT_EQ(menu_show(f.host, f.state), "none");
    }
    {
        // Full screen: no focus, override-redirect, the game saved; hiding
        // hands nothing back and clears it.
        MenuFixture f;
        // The state flag is false here; the rectangle covering the whole monitor is what makes it
        // full screen.
        f.host.set_foreground(ForegroundWindow{f.game, Rect{0, 0, 1920, 1080}, false});
        EXPECT_EQ(menu_show(f.host, f.state), "nofocus");
        const auto w = *f.host.window_record("menu");
        EXPECT_TRUE(w.visible && w.no_activate && w.override_redirect);
        // Centred on 1920 by 1080: (1920 - 980) / 2 = 470 and (1080 - 600) / 2 = 240.
        EXPECT_EQ(std::pair(w.x, w.y), std::pair(470, 240));
        EXPECT_EQ(f.state.saved_window.load(), f.game);
        menu_hide(f.host, f.state);
        EXPECT_FALSE(f.host.window_record("menu")->visible);
        EXPECT_TRUE(f.host.handed_focus().empty());
        EXPECT_EQ(f.state.saved_window.load(), 0u);
    }
    {
        MenuFixture f;
        f.host.set_foreground(ForegroundWindow{f.game, Rect{10, 10, 500, 500}, false});
        // The game is windowed, so the menu tries for the focus first. When the host refuses it,
        // the menu stays up without activation but, unlike over a full-screen game, without
        // override-redirect.
        f.host.set_refuse_focus(true);
        EXPECT_EQ(menu_show(f.host, f.state), "nofocus");
        const auto w = *f.host.window_record("menu");
        EXPECT_TRUE(w.no_activate);
        EXPECT_FALSE(w.override_redirect);
    }
    {
        // Focus taken and handed back; a toggle while the menu still has the
        // focus keeps the game as the window to return to.
        MenuFixture f;
        f.host.set_foreground(ForegroundWindow{f.game, Rect{10, 10, 500, 500}, false});
        EXPECT_EQ(menu_show(f.host, f.state), "focus");
        EXPECT_FALSE(f.host.window_record("menu")->no_activate);
        EXPECT_TRUE(f.host.has_focus("menu"));
        EXPECT_EQ(menu_show(f.host, f.state), "focus");
        EXPECT_EQ(f.state.saved_window.load(), f.game);
        menu_hide(f.host, f.state);
        EXPECT_EQ(f.host.handed_focus(), std::vector<platform::WindowId>{f.game});
        EXPECT_EQ(f.state.saved_window.load(), 0u);
    }
    {
        // The chosen monitor places the menu; the full-screen test still
        // reads the foreground's own monitor.
        MenuFixture f;
        f.host.set_monitors({monitor(0, 0, 1920, 1080, true), monitor(1920, 0, 1280, 800)});
        f.state.monitor_index = 1;
        // Covers monitor 0 exactly and none of monitor 1. A full-screen test against the chosen
        // monitor would answer "focus" here.
        f.host.set_foreground(ForegroundWindow{f.game, Rect{0, 0, 1920, 1080}, false});
        EXPECT_EQ(menu_show(f.host, f.state), "nofocus");
        const auto w = *f.host.window_record("menu");
        // Offsets within the second monitor: (1280 - 980) / 2 = 150 and (800 - 600) / 2 = 100.
        EXPECT_EQ(std::pair(w.x, w.y), std::pair(1920 + 150, 100));
    }
}

// Every forwarded event as (window, type); placements are read from the host.
struct EventsFixture {
    // Both callbacks capture this, so the fixture must stay where it was built; copying or moving
    // it would leave them pointing at the old object.
    EventsFixture() {
        ctx.emit = [this](std::string_view label, Json payload) {
            sent.emplace_back(std::string(label), payload);
        };
        ctx.fetch_settings = [this]() -> std::optional<Json> {
            ++fetches;
            return settings;
        };
    }
    platform::ScriptedOverlayHost host;
    OverlayState state;
    MenuToggleGate gate;
    // Declared after state, host and gate, which it is built from; the constructor then fills in
    // emit and fetch_settings.
    OverlayContext ctx{state, host, gate, {}, {}, {}};
    std::vector<std::pair<std::string, Json>> sent;
    // Empty stands for a fetch that failed.
    std::optional<Json> settings;
    int fetches = 0;
};

TEST(OverlayEvents, EachEventReachesItsWindows) {
    EventsFixture f;
    f.settings =
        Json{{"menu_hotkey", "F9"}, {"translator", {{"overlay", true}, {"card_pos", "bottom"}}}};
    // A resync fetches the settings once and applies them, which the stored hotkey shows.
    handle_overlay_event(f.ctx, Json{{"type", "resync"}});
    EXPECT_EQ(f.fetches, 1);
    EXPECT_EQ(stored_menu_hotkey(f.state), "F9");
    // The windows expected for each event, in sending order; an empty list means the event is not
    // forwarded at all.
    const std::pair<const char*, std::vector<std::string>> table[] = {
        {"settings_changed", {"overlay", "menu"}},
        {"translator_level", {"overlay"}},
        {"all_stopped", {"menu"}},
        {"voice_started", {"menu"}},
        {"voice_stopped", {"menu"}},
        {"library_changed", {"menu"}},
        {"disconnected", {}},
        {"hotkey_info", {}},
    };
    for (const auto& [type, windows] : table) {
        f.sent.clear();
        // The extra field x shows that a forwarded event arrives whole, not rebuilt from its type.
        handle_overlay_event(f.ctx, Json{{"type", type}, {"x", 1}});
        std::vector<std::string> got;
        for (const auto& [label, payload] : f.sent) {
            got.push_back(label);
            EXPECT_EQ(payload, (Json{{"type", type}, {"x", 1}}));
        }
        EXPECT_EQ(got, windows) << type;
    }
    // Not looked at: no object, no text type.
    f.sent.clear();
    handle_overlay_event(f.ctx, Json());
    handle_overlay_event(f.ctx, Json{{"type", 3}});
    EXPECT_TRUE(f.sent.empty());

    // "translator" with the card on goes to the bottom, then to the card page.
    handle_overlay_event(f.ctx, Json{{"type", "translator"}});
    auto card = *f.host.window_record("overlay");
    EXPECT_TRUE(card.visible);
    // Centred at (1920 - 720) / 2 = 600, and 1080 - 460 = 620 at the bottom, as the scripted
    // monitor has no panel to stay above.
    EXPECT_EQ(std::pair(card.x, card.y), std::pair(600, 620));
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].first, "overlay");
    // "grabbed" goes top-centre, whatever the flag.
    f.settings = Json{{"translator", {{"overlay", false}, {"card_pos", "bottom"}}}};
    handle_overlay_event(f.ctx, Json{{"type", "resync"}});
    // Hidden first, so that a visible card further down can only come from the event under test.
    overlay_hide(f.host);
    handle_overlay_event(f.ctx, Json{{"type", "translator"}});
    EXPECT_FALSE(f.host.window_record("overlay")->visible);
    handle_overlay_event(f.ctx, Json{{"type", "grabbed"}});
    card = *f.host.window_record("overlay");
    // The position is still set to bottom, yet y is 0: a grab overrides the stored position as
    // well as the flag.
    EXPECT_EQ(std::pair(card.x, card.y), std::pair(600, 0));
    EXPECT_TRUE(card.visible);

    // A failed fetch leaves the state; "resync" still goes out.
    f.settings.reset();
    f.sent.clear();
    handle_overlay_event(f.ctx, Json{{"type", "resync"}});
    EXPECT_EQ(f.sent.size(), 2u);
    // Still the value from the last fetch that succeeded.
    EXPECT_FALSE(f.state.card.load());

    // Menu requests become one bare toggle per 600 ms.
    f.sent.clear();
    // The fixture's gate runs on the real clock, and three calls in a row fall well within one
    // gap.
    for (int i = 0; i < 3; ++i)
        handle_overlay_event(f.ctx, Json{{"type", "menu_toggle"}, {"x", 1}});
    ASSERT_EQ(f.sent.size(), 1u);
    // Unlike the forwarded events above, the toggle is built anew, so the x of the request is
    // gone.
    EXPECT_EQ(f.sent[0], (std::pair<std::string, Json>{"menu", Json{{"type", "menu_toggle"}}}));
}

}  // namespace
}  // namespace tulmo::ui
