#pragma once

// Main mode's single-instance claim and its two signals: the lock
// "Tulmo.UI.<user>", the auto-reset Show event (a second start sets it) and
// the manual-reset Quit event (the core sets it to end the UI).

#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "platform/named_event.h"
#include "platform/named_lock.h"

namespace tulmo::ui {

struct Instance {
    platform::NamedEvent show;
    platform::NamedEvent quit;
    std::optional<platform::NamedLock> lock;  // nothing: another UI holds it
};

// How long a restarted UI waits for its predecessor to let go of the lock.
inline constexpr int kRestartLockWaitMs = 5'000;

// Creates both events first (so a held lock always comes with a Show event
// the core can open), then takes the lock: at once, or, for a start marked by
// TULMO_UI_RESTART, waiting up to 5 s (the variable is then removed from our
// environment).
base::Result<Instance> claim_instance();

// Starts the threads "tulmo-ui-show" and "tulmo-ui-quit", which wait on the
// events for the rest of the process and call `on_show` / `on_quit` (from
// their threads) each time one is set.
base::Status watch_instance_events(Instance& instance, std::function<void()> on_show,
                                   std::function<void()> on_quit);

}  // namespace tulmo::ui
