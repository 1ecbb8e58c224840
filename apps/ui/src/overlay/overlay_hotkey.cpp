#include "overlay/overlay_hotkey.h"

#include "base/thread.h"
#include "overlay/hotkey_text.h"
#include "platform/main_loop.h"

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
        std::lock_guard lock(ctx.state.mutex);
        ctx.state.reregister = [weak = std::weak_ptr<platform::MainLoop>(shared_loop)] {
            if (auto l = weak.lock()) (void)l->post_message({kReregisterMessage, 0});
        };
    }
    (void)register_menu_hotkey(ctx.state, *hotkey);
    shared_loop->set_message_handler([&](const platform::LoopMessage& m) {
        if (m.id == kReregisterMessage) (void)register_menu_hotkey(ctx.state, *hotkey);
    });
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
    if (!key) {
        (void)hotkey.set(std::nullopt);
        return true;
    }
    return hotkey.set(key);
}

base::Status start_overlay_hotkey(OverlayContext& ctx, HotkeyOpener open) {
    return base::Thread::spawn_detached(
        "tulmo-overlay-hotkey", [&ctx, open = std::move(open)] { run_hotkey_thread(ctx, open); });
}

}  // namespace tulmo::ui
