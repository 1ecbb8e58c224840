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

#include "audio/duck.h"
#include "audio/mic_route.h"
#include "controller/controller.h"
#include "controller/hotkey_actions.h"
#include "controller/library_ops.h"
#include "controller/settings_apply.h"
#include "controller/voices.h"
#include "diag/crash_record.h"
#include "input/foreground.h"
#include "ipc/pipe_server.h"
#include "ipc/shell_calls.h"
#include "protocol/version.h"
#include "shell/core_run.h"
#include "shell/previous_run.h"
#include "shell/session.h"
#include "shell/shutdown.h"
#include "shell/test_hooks.h"
#include "shell/workers.h"
#include "store/startup.h"
#include "tray/tray.h"

namespace tulmo::core {

namespace {

// Step 21: the main loop, registered so that main_thread_id names this thread.
base::Status register_main_loop(CoreRun& run) {
    run.loop = TULMO_TRY(platform::MainLoop::create());
    run.loop->register_as_main();
    return {};
}

// Step 12: mixer_new twice, microphone first.
void create_mixers(CoreRun& run) {
    auto [mic_handle, mic_mixer] = engine::mixer_new();
    run.mic_mixer_handle.emplace(std::move(mic_handle));
    run.mic_mixer.emplace(std::move(mic_mixer));
    auto [speaker_handle, speaker_mixer] = engine::mixer_new();
    run.speaker_mixer_handle.emplace(std::move(speaker_handle));
    run.speaker_mixer.emplace(std::move(speaker_mixer));
}

// Step 19, thread 2: the speaker. Failing to create it is fatal.
void start_speaker_thread(CoreRun& run) {
    auto thread = spawn_speaker_thread(std::move(*run.speaker_mixer), run.speaker_shared,
                                       run.mic_shared, run.quit);
    run.speaker_mixer.reset();
    if (!thread) base::panic(thread.error().text());
    run.join_list.add(std::move(*thread));
}

// Step 14: the Controller gets the library, both mixer handles and the
// shared audio state, and loads the stored settings.
base::Status create_controller(CoreRun& run) {
    Controller controller = TULMO_TRY(controller_new(
        ControllerParts{std::move(*run.library), std::move(*run.mic_mixer_handle),
                        std::move(*run.speaker_mixer_handle), run.mic_shared, run.speaker_shared}));
    run.library.reset();
    run.mic_mixer_handle.reset();
    run.speaker_mixer_handle.reset();
    run.controller = share_controller(std::move(controller));
    lock_controller(run.controller)->relabel_tray = [] {
        (void)platform::post_message_to_main_loop(TRAY_RELABEL, 0);
    };
    return {};
}

// Step 19, thread 1: "tulmo-status", kept; fatal when it cannot be created.
void start_status_thread(CoreRun& run) {
    start_thread_or_die(
        &run.join_list, "tulmo-status", "durum iş parçacığı",
        [quit = run.quit, mic = run.mic_shared, speaker = run.speaker_shared,
         state = run.controller] { status_thread_main(quit, mic, speaker, state); });
}

// Step 19, thread 4: "tulmo-maintenance", kept; fatal.
void start_maintenance_thread(CoreRun& run) {
    start_thread_or_die(
        &run.join_list, "tulmo-maintenance", "bakım iş parçacığı",
        [quit = run.quit, state = run.controller] { maintenance_thread_main(quit, state); });
}

// Step 19, thread 5: "tulmo-voice-meter", kept; fatal. Its handles are
// taken from the Controller under the lock.
void start_voice_meter_thread(CoreRun& run) {
    std::shared_ptr<MicShared> mic;
    EventSender events;
    {
        ControllerGuard c = lock_controller(run.controller);
        mic = c->mic_shared;
        events = c->events;
    }
    start_thread_or_die(
        &run.join_list, "tulmo-voice-meter", "ses ölçüm iş parçacığı",
        [quit = run.quit, mic, events] { voice_meter_thread_main(quit, mic, events); });
}

// Step 19, thread 7: "tulmo-duck", kept; fatal. The Controller gets the
// sending end of the wake channel first (replacing any it held).
void start_duck_thread(CoreRun& run) {
    auto wake = std::make_shared<DuckWake>();
    lock_controller(run.controller)->duck_wake = wake;
    start_thread_or_die(&run.join_list, "tulmo-duck", "kısma iş parçacığı",
                        [data_dir = run.data_dir, quit = run.quit, wake, state = run.controller] {
                            const auto factor = [&state]() -> std::optional<float> {
                                ControllerGuard c = lock_controller(state);
                                return duck_level_while_playing(c);
                            };
                            duck_thread_main(data_dir, quit, *wake, factor, audio_duck_env());
                        });
}

// Step 25: the raw-input window routes key and mouse events to the
// Controller's hotkey actions. A missing display is no failure (logged
// inside); any other error fails start-up under "kısayollar".
base::Status create_hotkey_window(CoreRun& run) {
    auto window = create_raw_input_window(*run.loop, controller_hotkeys(run.controller));
    if (!window) return base::fail(std::move(window).error().context("kısayollar"));
    run.raw_input = std::move(*window);
    return {};
}

// Step 26: the tray language from "ui.lang"; without a stored text (or on a
// read error) the locale decides.
void apply_tray_language(CoreRun& run) {
    std::optional<std::string> lang;
    {
        ControllerGuard c = lock_controller(run.controller);
        if (auto stored = get_ui_setting(c, "ui.lang");
            stored && *stored && (*stored)->is_string()) {
            lang = (*stored)->get<std::string>();
        }
    }
    if (lang) {
        set_tray_language(*lang);
    } else {
        set_tray_language(std::nullopt);
    }
}

// Step 19, entry 3: "tulmo-mic", kept; a thread the system refuses is fatal
// ("mikrofon iş parçacığı başlatılamadı: …"). Test hook: TULMO_TEST_MIC_FEED=1
// makes mode "apo" use the shared-memory feed and tap (for a component that
// reads them) instead of the virtual microphone.
void start_mic_thread(CoreRun& run) {
#ifdef TULMO_TEST_HOOKS
    if (base::env_var("TULMO_TEST_MIC_FEED") == "1") run.mic_shared->route.feed_path.store(true);
#endif
    auto thread = spawn_mic_thread(std::move(*run.mic_mixer), run.mic_shared, run.quit);
    run.mic_mixer.reset();
    if (!thread) base::panic(thread.error().text());
    run.join_list.add(std::move(*thread));
}

// Step 27: the tray icon; without one (no desktop session, among others)
// the core runs on.
void start_tray(CoreRun& run) {
    TrayActions actions;
    actions.show_or_start_ui = show_or_start_ui;
    actions.stop_all = [state = run.controller] {
        ControllerGuard c = lock_controller(state);
        stop_all_voices(c);
    };
    actions.signal_ui_quit = signal_ui_quit;
    auto tray = build_tray(std::move(actions));
    if (!tray) {
        base::logf("tray simgesi oluşturulamadı (çekirdek çalışmaya devam ediyor): {}",
                   tray.error().text());
        return;
    }
    run.tray = std::move(*tray);
}

// Step 19, thread 13: "tulmo-ipc" carries the pipe server for the rest of
// the process (detached). Start-up fails when it cannot be created: a core
// nobody can reach is of no use.
base::Status start_ipc_thread(std::unique_ptr<IpcRuntime> runtime, PipeInstance first,
                              ControllerHandle state) {
    struct Handover {
        std::unique_ptr<IpcRuntime> runtime;
        PipeInstance first;
    };
    auto handover = std::make_shared<Handover>(std::move(runtime), std::move(first));
    set_shell_calls(ShellCalls{.post_quit = [] { return post_quit_to_main(); }});
    return start_thread(nullptr, "tulmo-ipc", [handover, state = std::move(state)] {
        serve_ui_pipe(std::move(handover->runtime), std::move(handover->first), state);
    });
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
    //    "tulmo-ipc" (start-up fails with the system error).
    std::unique_ptr<IpcRuntime> ipc_runtime = TULMO_TRY(IpcRuntime::create());
    // 6. Pipe name.
    run.pipe_name = base::resolve_pipe_name();
    // 7. Single-instance claim (start-up fails with its error; a second start
    //    ends here). Once this run holds the claim, the verdict consumes the
    //    markers: a refused second start must not take the running core's
    //    "shutdown-mark" and "last-panic.txt".
    PipeInstance first_pipe = TULMO_TRY(create_first_pipe_instance(run.pipe_name));
    settle_previous_session(run.data_dir, previous);
    // 8. Log rotation, the fresh log starting with the banner.
    base::rotate_log(run.banner);
    // 9. open_library (start-up fails), 10. adopt_files_into_store (logged),
    //    11. prune_trash (logged). The library waits in `run` for the
    //    Controller (step 14).
    run.library = TULMO_TRY(open_library_at_startup(run.data_dir));
    // 12. The two mixers: the microphone's first, then the speaker's.
    create_mixers(run);
    // 13. Shared audio state.
    run.mic_shared = mic_shared_new();
    run.speaker_shared = std::make_shared<SpeakerShared>();
    // 14. The Controller behind its mutex, with its event bus; it loads
    //     "core.settings" (start-up fails with its error).
    TULMO_CHECK(create_controller(run));
    // 15. Quit flag, false.
    run.quit = base::QuitFlag();
    // 16. Update bookkeeping and the OnlineState: comes with updates.
    // 17. Cloud sign-in state and cache prune: come with the cloud. The
    //     one-time origin migration needs only the library and the cache
    //     folder.
    {
        ControllerGuard c = lock_controller(run.controller);
        migrate_cloud_origin(c, run.data_dir / "cloud-cache");
    }
    // 18. The shared Controller for the rest of the process.
    controller_slot().set(run.controller);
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
    start_status_thread(run);
    start_speaker_thread(run);
    start_mic_thread(run);
    start_maintenance_thread(run);
    start_voice_meter_thread(run);
    start_duck_thread(run);
    spawn_preload_thread(run.controller);
    TULMO_CHECK(start_ipc_thread(std::move(ipc_runtime), std::move(first_pipe), run.controller));
    // 20. The pipe is served.
    base::logf("ipc: {}", run.pipe_name);
    // 21. main_thread_id.
    TULMO_CHECK(register_main_loop(run));
    // 22. Console control handler.
    register_console_handler(run);
    // 23. Session-end window: no counterpart here; SIGTERM, handled in step
    //     22, is the session end.
    // 24. The focus watch ("tulmo-focus", detached).
    spawn_focus_watch();
    // 25. Raw-input window (hotkeys), start-up fails under "kısayollar".
    TULMO_CHECK(create_hotkey_window(run));
    // 26. Tray language from "ui.lang".
    apply_tray_language(run);
    // 27. Tray, with its "Stop all".
    start_tray(run);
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
