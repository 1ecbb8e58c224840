#include "shell/core_main.h"

#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/thread.h"
#include "platform/main_loop.h"
#include "platform/signals.h"

#include "diag/crash_record.h"
#include "shell/core_run.h"
#include "shell/previous_run.h"
#include "shell/session.h"
#include "shell/shutdown.h"
#include "shell/test_hooks.h"
#include "shell/version.h"
#include "store/startup.h"

namespace tulmo::core {

namespace {

// Step 21: the main loop, registered so that main_thread_id names this thread.
base::Status register_main_loop(CoreRun& run) {
    run.loop = TULMO_TRY(platform::MainLoop::create());
    run.loop->register_as_main();
    return {};
}

// Step 22: console events and the session end arrive as signals on the main
// loop. A refused registration is ignored: the signals then keep their
// default action.
void register_console_handler(CoreRun& run) { (void)run.loop->watch_signals(console_ctrl_handler); }

}  // namespace

// Each step keeps its number. A step whose service is not built yet is only
// named here; whoever builds the service adds its call in that place.
// "Start-up fails" is an error return; the threads started by then are
// detached and end with the process.
base::Status run_core() {
    CoreRun run;

    // 1. Data folder, created when missing; cannot fail.
    run.data_dir = base::resolve_data_dir();
    // 2. Panic hook, before anything else can panic.
    install_panic_hook();
    // 3. Previous-run verdict, before the banner, while the log still ends
    //    with the previous run. It consumes nothing yet (see step 7).
    const PreviousRun previous = check_previous_session();
    // 4. Banner.
    run.banner =
        fmt::format("Tulmo çekirdeği {} başlıyor — veri: {}", kCoreVersion, run.data_dir.string());
    base::log_line(run.banner);
    // 5. Asynchronous I/O runtime, single-threaded, later driven by
    //    "tulmo-ipc" (start-up fails with the system error): comes with the
    //    IPC server.
    // 6. Pipe name.
    run.pipe_name = base::resolve_pipe_name();
    // 7. Single-instance claim, create_first_pipe_instance within the
    //    runtime (start-up fails with its error; a second start ends here):
    //    comes with the IPC server, which puts it before the next line.
    //    Once this run holds the claim, the verdict consumes the markers: a
    //    refused second start must not take the running core's
    //    "shutdown-mark" and "last-panic.txt".
    settle_previous_session(run.data_dir, previous);
    // 8. Log rotation, the fresh log starting with the banner.
    base::rotate_log(run.banner);
    // 9. open_library (start-up fails), 10. adopt_files_into_store (logged),
    //    11. prune_trash (logged). The library waits in `run` for the
    //    Controller (step 14).
    run.library = TULMO_TRY(open_library_at_startup(run.data_dir));
    // 12. mixer_new twice (microphone, then speaker), 13. mic_shared_new and
    //     SpeakerShared: come with the audio engine.
    // 14. controller_new (start-up fails), put behind its mutex: comes with
    //     the Controller.
    // 15. Quit flag, false.
    run.quit = base::QuitFlag();
    // 16. Update bookkeeping and the OnlineState: comes with updates.
    // 17. Cloud sign-in state, cache prune, origin migration: comes with the
    //     cloud.
    // 18. controller_slot.set(shared Controller): comes with the Controller.
    // 19. Worker threads, in this order; kept ones go into run.join_list.
    //     (start_thread_or_die for a fatal failure, start_thread for one
    //     that fails start-up.)
    //      1 "tulmo-status"         kept, fatal "durum iş parçacığı"
    //      2 "tulmo-speaker"        kept, spawn_speaker_thread (fatal)
    //      3 "tulmo-mic"            kept, spawn_mic_thread (fatal)
    //      4 "tulmo-maintenance"    kept, fatal "bakım iş parçacığı"
    //      5 "tulmo-voice-meter"    kept, fatal "ses ölçüm iş parçacığı"
    //      6 "tulmo-health"         kept, fatal "doktor iş parçacığı"
    //      7 "tulmo-duck"           kept, fatal "kısma iş parçacığı";
    //                               body duck_thread_main (audio/duck.h) with
    //                               the wake channel, the Controller's
    //                               duck_level_while_playing and
    //                               audio_duck_env(); its start restores what
    //                               an earlier run left lowered
    //      8 "tulmo-transcribe"     kept, spawn_transcribe_worker (fails)
    //      9 "tulmo-classify"       kept, spawn_classify_worker (fails)
    //     10 "tulmo-discord-remote" detached, spawn_discord_remote (fails)
    //     11 "tulmo-discord"        detached, spawn_discord_presence (fatal)
    //     12 "tulmo-preload"        detached, spawn_preload_thread (fatal)
    //     13 "tulmo-ipc"            detached (fails)
    //     None of their subsystems is built yet.
    // 20. "ipc: {}" with the pipe name: comes with the IPC server.
    // 21. main_thread_id.
    TULMO_CHECK(register_main_loop(run));
    // 22. Console control handler.
    register_console_handler(run);
    // 23. Session-end window: no counterpart here; SIGTERM, handled in step
    //     22, is the session end.
    // 24. spawn_focus_watch ("tulmo-focus", detached): comes with the input
    //     work.
    // 25. Raw-input window (hotkeys): comes with the input work. A missing
    //     display or input device does not fail start-up here: log it and
    //     run without hotkeys. Only a real internal error fails start-up,
    //     wrapped in the context "kısayollar".
    // 26. Tray language from "ui.lang", 27. build_tray (logged, no tray):
    //     come with the input work.
    // 28. Ready: the main loop, then the shutdown.
    base::log_line("hazır");
    if (auto hooks = start_test_hook_threads(); !hooks) {
        base::logf("test kancası başlatılamadı: {}", hooks.error().text());
    }
    run_message_loop(run);
    shut_down(run);
    return {};
}

void core_main() {
    platform::prepare_process_signals();
    base::mark_main_thread();
    base::Status result;
    try {
        result = run_core();
    } catch (const base::PanicUnwind&) {
        // A panic on the main thread: the hook has recorded it.
        std::abort();
    } catch (const std::exception& e) {
        base::report_stray_panic(e.what());
        std::abort();
    } catch (...) {
        base::report_stray_panic("bilinmeyen hata");
        std::abort();
    }
    if (!result) {
        base::logf("çekirdek başlatılamadı: {}", result.error().text());
        std::_Exit(1);
    }
    std::_Exit(0);
}

}  // namespace tulmo::core
