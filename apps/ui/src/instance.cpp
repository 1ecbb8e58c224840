/*
 * Claims the one UI slot and then listens for its signals. claim_instance can succeed with an
 * empty lock, so the caller has to look at it before acting as the main UI. watch_instance_events
 * keeps pointers into that Instance, which must stay at its address for as long as the detached
 * threads run.
 */
#include "instance.h"

#include <chrono>
#include <thread>

#include "base/folders.h"
#include "base/thread.h"
#include "platform/webview/ui_process.h"

namespace tulmo::ui {

base::Result<Instance> claim_instance() {
    auto show = TULMO_TRY(platform::NamedEvent::create(base::show_event_name(),
                                                       platform::EventReset::automatic, false));
    auto quit = TULMO_TRY(
        platform::NamedEvent::create(base::quit_event_name(), platform::EventReset::manual, false));
    Instance instance{std::move(show), std::move(quit), std::nullopt};
    const bool restarted = base::env_var("TULMO_UI_RESTART").has_value();
    if (restarted) platform::unset_env_var("TULMO_UI_RESTART");
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(restarted ? kRestartLockWaitMs : 0);
    for (;;) {
        instance.lock = TULMO_TRY(platform::NamedLock::try_acquire(base::ui_mutex_name()));
        // The lock is tried before the clock is read, so a normal start, with a wait of 0, still
        // gets one attempt.
        if (instance.lock || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return instance;
}

base::Status watch_instance_events(Instance& instance, std::function<void()> on_show,
                                   std::function<void()> on_quit) {
    platform::NamedEvent* show = &instance.show;
    platform::NamedEvent* quit = &instance.quit;
    TULMO_CHECK(base::Thread::spawn_detached("tulmo-ui-show", [show, on_show = std::move(on_show)] {
        for (;;) {
            if (show->wait(-1)) on_show();
        }
    }));
    return base::Thread::spawn_detached("tulmo-ui-quit", [quit, on_quit = std::move(on_quit)] {
        while (!quit->wait(-1)) {
        }
        // Called once, then the thread ends: the event is manual-reset and stays set, so a loop
        // like the show thread's would call it again and again.
        on_quit();
    });
}

}  // namespace tulmo::ui
