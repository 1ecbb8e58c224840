/*
 * Keeps the grabbed key in step with the stored text and turns presses into menu toggles.
 * run_hotkey_thread opens the hotkey, publishes two posting functions in OverlayState, registers,
 * then serves a private loop; requests from elsewhere reach it as messages to that loop.
 * register_menu_hotkey writes the outcome back into the state under its mutex.
 */
#include "overlay/overlay_hotkey.h"

#include "base/thread.h"
#include "platform/main_loop.h"

#include "overlay/hotkey_text.h"

namespace tulmo::ui {

namespace {

void run_hotkey_thread(OverlayContext& ctx, const HotkeyOpener& open) {
    auto loop = platform::MainLoop::create_private();
    if (!loop) return;
    auto opened = open();
    // Without a desktop connection the hotkey stays unregistered; the
    // core's own hotkey still toggles the menu.
    if (!opened) return;
    std::shared_ptr<platform::MainLoop> shared_loop(std::move(*loop));
    std::unique_ptr<platform::GlobalHotkey> hotkey = std::move(*opened);
    {
        // The block ends before the registration below, which locks the same mutex itself.
        std::lock_guard lock(ctx.state.mutex);
        // The state can outlive this loop, so its functions hold the loop weakly: once the loop is
        // gone, a post does nothing.
        const std::weak_ptr<platform::MainLoop> weak(shared_loop);
        ctx.state.reregister = [weak] {
            if (auto l = weak.lock()) (void)l->post_message({kReregisterMessage, 0});
        };
        ctx.state.post_hotkey = [weak](std::uint32_t id) {
            if (auto l = weak.lock()) (void)l->post_message({id, 0});
        };
    }
    (void)register_menu_hotkey(ctx.state, *hotkey);
    shared_loop->set_message_handler([&](const platform::LoopMessage& m) {
        if (m.id == kReregisterMessage) {
            (void)register_menu_hotkey(ctx.state, *hotkey);
        } else if (m.id == kFakePressMessage) {
            if (auto* fake = dynamic_cast<platform::FakeGlobalHotkey*>(hotkey.get())) {
                fake->press();
                if (fake->dispatch() > 0) emit_menu_toggle(ctx);
            }
        }
    });
    // Declared after the loop and the hotkey, so it is destroyed before both.
    platform::FdWatch watch;
    if (hotkey->fd() >= 0) {
        watch = shared_loop->watch_fd(hotkey->fd(), 0x001 /* POLLIN */, [&](short) {
            if (hotkey->dispatch() > 0) emit_menu_toggle(ctx);
            return !hotkey->dead();
        });
        // Events Xlib has already read into its queue.
        if (hotkey->dispatch() > 0) emit_menu_toggle(ctx);
    }
    shared_loop->run();
}

}  // namespace

bool register_menu_hotkey(OverlayState& state, platform::GlobalHotkey& hotkey) {
    const auto text = stored_menu_hotkey(state);
    std::optional<platform::GlobalKey> key;
    if (text) {
        if (auto parsed = parse_menu_hotkey(*text)) {
            key = platform::GlobalKey{parsed->ctrl, parsed->shift, parsed->alt, parsed->win,
                                      parsed->vk};
        }
    }
    // An unusable text only frees the old key.
    const bool ok = hotkey.set(key);
    // Records what is held, not what was asked for: Ctrl+Shift+M gives the mods "ctrl" and "shift"
    // with vk 77, and no key gives null.
    base::Json now;
    if (auto current = hotkey.current()) {
        base::Json mods = base::Json::array();
        if (current->ctrl) mods.push_back("ctrl");
        if (current->shift) mods.push_back("shift");
        if (current->alt) mods.push_back("alt");
        if (current->win) mods.push_back("win");
        now = base::Json{{"mods", mods}, {"vk", current->vk}};
    }
    std::lock_guard lock(state.mutex);
    state.registered = std::move(now);
    // Without a wanted key there is nothing to refuse, so the result is true whatever set
    // returned.
    return !key || ok;
}

base::Status start_overlay_hotkey(OverlayContext& ctx, HotkeyOpener open) {
    // The detached thread keeps a reference to ctx, so ctx must last as long as the process.
    return base::Thread::spawn_detached(
        "tulmo-overlay-hotkey", [&ctx, open = std::move(open)] { run_hotkey_thread(ctx, open); });
}

}  // namespace tulmo::ui
