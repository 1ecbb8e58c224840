#include "shell/shutdown.h"

#include "base/log.h"
#include "platform/clipboard/clipboard.h"

#include "controller/controller.h"
#include "controller/housekeeping.h"
#include "controller/transcribe_queue.h"
#include "controller/voices.h"

namespace tulmo::core {

void run_message_loop(CoreRun& run) {
    run.loop->set_message_handler([&run](const platform::LoopMessage& message) {
        if (message.id == TRAY_RELABEL) {
            // The four items in the current tray language, when there is a tray.
            if (run.tray) run.tray->relabel();
            return;
        }
        // Every other thread message has no window here to go to.
    });
    run.loop->run();
}

void shut_down(CoreRun& run) {
    base::log_line("kapanıyor");
    // Every voice stops (the mixers fade them out while their threads still
    // run).
    if (run.controller) {
        ControllerGuard c = lock_controller(run.controller);
        stop_all_voices(c);
    }
    // A copied translation outlives the core only through a clipboard
    // manager: hand it over while the display is surely still there, with no
    // lock held and before the joins, which can take long (at most 500 ms).
    platform::clipboard_hand_off();
    run.quit.set();
    // A transcription worker waiting for work reads the flag now, not at the
    // end of its 5 s slice.
    wake_transcribe_worker(*transcribe_queue());
    const std::int64_t elapsed = run.join_list.join_all();
    // Plays counted since the last taker of the lock go into the library now
    // that the threads that play have stopped.
    if (run.controller) {
        ControllerGuard c = lock_controller(run.controller);
        flush_play_counts(c);
    }
    base::logf("kapandı ({} ms)", elapsed);
    // Nothing else is flushed: settings and library changes are stored when
    // made.
    // The tray goes (its icon leaves the notification area); everything else
    // ends with the process, the detached threads included.
    run.tray.reset();
}

}  // namespace tulmo::core
