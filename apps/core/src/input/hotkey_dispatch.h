#pragma once

// The hotkey dispatch: every HotkeyEvent of the raw input ends here, on the
// main thread. Presses run their action under the Controller lock, releases
// end push-to-talk holds, and the slow work an action only asked for
// (saving the replay buffer, translating the clipboard, the translator's
// pending jobs) starts afterwards on worker threads.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/error.h"

#include "settings/hotkey.h"

namespace tulmo::core {

// The Controller's side of the dispatch, implemented by the Controller. The
// calls between lock() and unlock() are made with its one mutex held (a
// mutex poisoned by a panic elsewhere is used as it is); the last two run on
// the worker threads started here and take the lock themselves.
class HotkeyController {
  public:
    virtual ~HotkeyController() = default;

    virtual void lock() = 0;
    virtual void unlock() = 0;

    // Whether a push-to-talk hold runs and the translator's hold_mode is
    // "hold" (not "toggle").
    virtual bool releasing_ends_hold() = 0;
    // Ends the hold when a hotkey with this trigger started it; else nothing.
    virtual void end_translator_hold(const HotkeyTrigger& trigger) = 0;
    // Finds the binding and runs its action. A hotkey that matches nothing,
    // or that is ignored, is no error; an error's text is the command
    // error's (format_command_error).
    virtual base::Status run_hotkey_action(const Hotkey& hotkey) = 0;
    // Takes the pending translator work out of the Controller and, when a
    // warm-up or a finished hold was pending, hands it to
    // spawn_translator_warmup (which starts its own threads).
    virtual void start_pending_translator_work(std::shared_ptr<HotkeyController> self) = 0;
    // Reads and clears the clipboard-translation request: its clipboard
    // sequence number when it was set.
    virtual std::optional<std::uint32_t> take_clipboard_translation_request() = 0;
    // Reads and clears the grab request.
    virtual bool take_grab_request() = 0;

    // On "tulmo-mt-read": translate_clipboard from a hotkey with that number.
    virtual void translate_clipboard_from_hotkey(std::uint32_t clipboard_sequence) = 0;
    // On "tulmo-grab": save_grab.
    virtual void save_grab() = 0;
};

// Handles one event. Never fails to its caller: action errors are logged
// ("kısayol {}: {}"), threads that cannot start are dropped with their work.
void hotkey_event_callback(const std::shared_ptr<HotkeyController>& controller,
                           const HotkeyEvent& event);

}  // namespace tulmo::core
