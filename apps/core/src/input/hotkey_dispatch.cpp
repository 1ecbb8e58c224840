#include "input/hotkey_dispatch.h"

#include <utility>

#include "base/log.h"
#include "base/thread.h"

namespace tulmo::core {

namespace {

// The Controller lock for one event; also let go when an action panics.
class Locked {
  public:
    explicit Locked(HotkeyController& c) : m_c(c) { m_c.lock(); }
    ~Locked() { unlock(); }
    void unlock() {
        if (std::exchange(m_held, false)) m_c.unlock();
    }

  private:
    HotkeyController& m_c;
    bool m_held = true;
};

}  // namespace

void hotkey_event_callback(const std::shared_ptr<HotkeyController>& controller,
                           const HotkeyEvent& event) {
    HotkeyController& c = *controller;
    Locked locked(c);
    if (const auto* release = std::get_if<HotkeyRelease>(&event)) {
        if (c.releasing_ends_hold()) c.end_translator_hold(release->trigger);
    } else {
        const Hotkey& hotkey = std::get<HotkeyPress>(event).hotkey;
        if (auto done = c.run_hotkey_action(hotkey); !done) {
            base::logf("kısayol {}: {}", format_hotkey(hotkey), done.error().text());
        }
    }
    // Whatever the event was: work another operation left behind starts too.
    c.start_pending_translator_work(controller);
    if (auto sequence = c.take_clipboard_translation_request()) {
        // Started under the lock; it waits for the lock inside the
        // translation, which it gets once this handler lets go.
        (void)base::Thread::spawn_detached("tulmo-mt-read", [controller, number = *sequence] {
            controller->translate_clipboard_from_hotkey(number);
        });
    }
    const bool grab = c.take_grab_request();
    locked.unlock();
    if (grab) {
        (void)base::Thread::spawn_detached("tulmo-grab", [controller] { controller->save_grab(); });
    }
}

}  // namespace tulmo::core
