#include "shell/core_main.h"

#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#if defined(TULMO_SANITIZE) && defined(TULMO_TEST_HOOKS)
#include <sanitizer/lsan_interface.h>
#endif

#include "base/folders.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/rt_log.h"
#include "base/thread.h"
#include "platform/fd.h"
#include "platform/main_loop.h"
#include "platform/signals.h"

#include "audio/devices.h"
#include "audio/duck.h"
#include "audio/mic_route.h"
#include "cloud/cache.h"
#include "cloud/session.h"
#include "controller/classify_worker.h"
#include "controller/controller.h"
#include "controller/hotkey_actions.h"
#include "controller/library_ops.h"
#include "controller/settings_apply.h"
#include "controller/transcribe_queue.h"
#include "controller/voices.h"
#include "diag/crash_record.h"
#include "input/foreground.h"
#include "ipc/pipe_server.h"
#include "ipc/shell_calls.h"
#include "net/server_notice.h"
#include "net/update.h"
#include "protocol/events.h"
#include "protocol/results_health.h"
#include "protocol/version.h"
#include "shell/core_run.h"
#include "shell/discord_loops.h"
#include "shell/previous_run.h"
#include "shell/session.h"
#include "shell/shutdown.h"
#include "shell/test_hooks.h"
#include "shell/workers.h"
#include "store/startup.h"
#include "tray/tray.h"

namespace tulmo::core {

namespace {

// The main loop, registered so that main_thread_id names this thread.
base::Status register_main_loop(CoreRun& run) {
    run.loop = TULMO_TRY(platform::MainLoop::create());
    run.loop->register_as_main();
    return {};
}

// The two mixers: the microphone's first, then the speaker's.
void create_mixers(CoreRun& run) {
    auto [mic_handle, mic_mixer] = engine::mixer_new();
    run.mic_mixer_handle.emplace(std::move(mic_handle));
    run.mic_mixer.emplace(std::move(mic_mixer));
    auto [speaker_handle, speaker_mixer] = engine::mixer_new();
    run.speaker_mixer_handle.emplace(std::move(speaker_handle));
    run.speaker_mixer.emplace(std::move(speaker_mixer));
}

// "tulmo-speaker", kept. Failing to create it is fatal.
void start_speaker_thread(CoreRun& run) {
    auto thread = spawn_speaker_thread(std::move(*run.speaker_mixer), run.speaker_shared,
                                       run.mic_shared, run.quit);
    run.speaker_mixer.reset();
    if (!thread) base::panic(thread.error().text());
    run.join_list.add(std::move(*thread));
}

// The Controller gets the library, both mixer handles and the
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

// "tulmo-status", kept; fatal when it cannot be created.
void start_status_thread(CoreRun& run) {
    start_thread_or_die(
        &run.join_list, "tulmo-status", "durum iş parçacığı",
        [quit = run.quit, mic = run.mic_shared, speaker = run.speaker_shared,
         state = run.controller] { status_thread_main(quit, mic, speaker, state); });
}

// "tulmo-maintenance", kept; fatal.
void start_maintenance_thread(CoreRun& run) {
    start_thread_or_die(
        &run.join_list, "tulmo-maintenance", "bakım iş parçacığı",
        [quit = run.quit, state = run.controller] { maintenance_thread_main(quit, state); });
}

// "tulmo-voice-meter", kept; fatal. Its handles are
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

// "tulmo-health", kept; fatal.
void start_health_thread(CoreRun& run) {
    start_thread_or_die(&run.join_list, "tulmo-health", "doktor iş parçacığı",
                        [quit = run.quit, state = run.controller, schedule = health_schedule()] {
                            health_thread_main(quit, state, schedule);
                        });
}

// "tulmo-duck", kept; fatal. The Controller gets the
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

// "tulmo-transcribe" and "tulmo-classify", kept and joined in that order; a
// thread the system refuses fails start-up. The Controller stays locked from
// before the first until the second has been started, so that both start
// against one state of the Controller (neither worker takes the lock before
// this section ends).
base::Status start_speech_workers(CoreRun& run) {
    TranscribeQueueHandle queue = transcribe_queue();
    ControllerGuard c = lock_controller(run.controller);
    EventSender events = c->events;
    auto worker =
        spawn_transcribe_worker(std::move(queue), run.controller, std::move(events), run.quit);
    if (!worker) return base::fail(std::move(worker.error()));
    run.join_list.add(std::move(*worker));
    auto classify = spawn_classify_worker(run.controller, run.quit);
    if (!classify) return base::fail(system_error_text(classify.error()));
    run.join_list.add(std::move(*classify));
    return {};
}

// The raw-input window routes key and mouse events to the
// Controller's hotkey actions. A missing display is no failure (logged
// inside); any other error fails start-up under "kısayollar".
base::Status create_hotkey_window(CoreRun& run) {
    auto window = create_raw_input_window(*run.loop, controller_hotkeys(run.controller));
    if (!window) return base::fail(std::move(window).error().context("kısayollar"));
    run.raw_input = std::move(*window);
    return {};
}

// The tray language from "ui.lang"; without a stored text (or on a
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

// "tulmo-mic", kept; a thread the system refuses is fatal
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

// The tray icon; without one (no desktop session, among others)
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

// "tulmo-ipc" carries the pipe server for the rest of
// the process (detached). Start-up fails when it cannot be created: a core
// nobody can reach is of no use.
base::Status start_ipc_thread(std::unique_ptr<IpcRuntime> runtime, PipeInstance first,
                              ControllerHandle state) {
    struct Handover {
        std::unique_ptr<IpcRuntime> runtime;
        PipeInstance first;
    };
    auto handover = std::make_shared<Handover>(std::move(runtime), std::move(first));
    set_shell_calls(ShellCalls{.post_quit = [] { return post_quit_to_main(); },
                               .signal_ui_quit = [] { signal_ui_quit(); }});
    return start_thread(nullptr, "tulmo-ipc", [handover, state = std::move(state)] {
        serve_ui_pipe(std::move(handover->runtime), std::move(handover->first), state);
    });
}

// An installation that did not take is reported and old installers go;
// the run's update state is attached; "tulmo-notice" (detached) keeps it and
// the yt-dlp approval current. A notice thread that cannot be created is
// logged: the core runs on without offers.
void start_updates(CoreRun& run) {
    check_previous_install();
    remove_old_installers();
    std::shared_ptr<OnlineState> online;
    {
        ControllerGuard c = lock_controller(run.controller);
        online = init_online_state(c->events);
        c->online_state = online;
    }
    // Detached when the handle goes: shutdown does not wait for a request.
    if (auto started = start_notice_thread(online, run.quit); !started)
        base::logf("güncelleme: bildirim iş parçacığı başlatılamadı: {}",
                   system_error_text(started.error()));
}

// Console events and the session end arrive as signals on the main
// loop. A refused registration is ignored: the signals then keep their
// default action.
void register_console_handler(CoreRun& run) { (void)run.loop->watch_signals(console_ctrl_handler); }

}  // namespace

// Start-up in its order; a service built later adds its call in its place.
// "Start-up fails" is an error return; the threads started by then are
// detached and end with the process.
base::Status run_core() {
    CoreRun run;

    // The data folder, created when missing; cannot fail.
    run.data_dir = base::resolve_data_dir();
    // The panic hook, before anything else can panic.
    install_panic_hook();
    // The previous run's verdict, before the banner, while the log still
    // ends with the previous run. It consumes nothing until the claim below.
    const PreviousRun previous = check_previous_session();
    run.banner =
        fmt::format("Tulmo çekirdeği {} başlıyor — veri: {}", kCoreVersion, run.data_dir.string());
    base::log_line(run.banner);
    // The asynchronous I/O runtime, single-threaded, later driven by
    // "tulmo-ipc" (start-up fails with the system error).
    std::unique_ptr<IpcRuntime> ipc_runtime = TULMO_TRY(IpcRuntime::create());
    run.pipe_name = base::resolve_pipe_name();
    // The single-instance claim (start-up fails with its error; a second
    // start ends here). Once this run holds the claim, the verdict consumes
    // the markers: a refused second start must not take the running core's
    // "shutdown-mark" and "last-panic.txt".
    PipeInstance first_pipe = TULMO_TRY(create_first_pipe_instance(run.pipe_name));
    settle_previous_session(run.data_dir, previous);
    // Log rotation, the fresh log starting with the banner.
    base::rotate_log(run.banner);
    // The library: opened (start-up fails), files adopted into the store and
    // the trash pruned (both logged). It waits in `run` for the Controller.
    run.library = TULMO_TRY(open_library_at_startup(run.data_dir));
    create_mixers(run);
    // Lines from the audio threads arrive as records; this thread writes them.
    base::start_rt_log_thread();
    run.mic_shared = mic_shared_new();
    run.speaker_shared = std::make_shared<SpeakerShared>();
    // The Controller behind its mutex, with its event bus; it loads
    // "core.settings" (start-up fails with its error).
    TULMO_CHECK(create_controller(run));
    run.quit = base::QuitFlag();
    // A helper run still waiting at shutdown gives up on the flag.
    set_helper_run_stop(run.quit);
    // Update bookkeeping, the update state in the Controller, then the
    // server notice's thread.
    start_updates(run);
    // The cloud session, then the cache pruned and the one-time origin
    // migration. The session is loaded outside the lock: reading the sign-in
    // may ask the keyring, another process, and nothing under the guard
    // waits for one (nothing else can reach the Controller yet). Pruning
    // runs before any fetch can start.
    {
        EventSender events = [&] {
            ControllerGuard c = lock_controller(run.controller);
            return c->events;
        }();
        auto session =
            cloud::load_cloud_session(run.data_dir, [events](const CloudUserState& state) {
                publish_event(events, event::Cloud{cloud_user_to_json(state)});
            });
        cloud::prune_cloud_cache(*session, cloud::kCloudCacheLimit);
        {
            ControllerGuard c = lock_controller(run.controller);
            migrate_cloud_origin(c, cloud::cloud_cache_dir(run.data_dir));
        }
        ControllerGuard c = lock_controller(run.controller);
        c->cloud = std::move(session);
    }
    // The shared Controller for the rest of the process.
    controller_slot().set(run.controller);
    // The worker threads, in this order; kept ones go into run.join_list
    // (start_thread_or_die for a fatal failure, start_thread for one that
    // fails start-up).
    start_status_thread(run);
    start_speaker_thread(run);
    start_mic_thread(run);
    start_maintenance_thread(run);
    start_voice_meter_thread(run);
    start_health_thread(run);
    start_duck_thread(run);
    TULMO_CHECK(start_speech_workers(run));
    spawn_preload_thread(run.controller);
    // The phone remote ("tulmo-discord-remote", detached); start-up fails
    // when the system refuses it.
    TULMO_CHECK(spawn_discord_remote(run.controller, run.quit));
    // The rich presence ("tulmo-discord", detached, whatever the settings
    // say); fatal when it cannot be created.
    spawn_discord_presence(run.controller, run.quit);
    TULMO_CHECK(start_ipc_thread(std::move(ipc_runtime), std::move(first_pipe), run.controller));
    // The pipe is served.
    base::logf("ipc: {}", run.pipe_name);
    TULMO_CHECK(register_main_loop(run));
    // There is no session-end window here: SIGTERM, which the console
    // handler takes, is the session end.
    register_console_handler(run);
    // The focus watch ("tulmo-focus", detached).
    spawn_focus_watch();
    // The raw-input window (hotkeys); start-up fails under "kısayollar".
    TULMO_CHECK(create_hotkey_window(run));
    apply_tray_language(run);
    start_tray(run);
    // Ready: the main loop, then the shutdown.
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
    // Before any file or socket is open: every client of the pipe and every
    // file the core opens count against one descriptor limit.
    (void)platform::raise_open_file_limit();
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
#if defined(TULMO_SANITIZE) && defined(TULMO_TEST_HOOKS)
    // _Exit skips the sanitizer's own exit check: a sanitizer build run by the
    // tests looks for leaks here, after the orderly shutdown, and ends with
    // the sanitizer's exit code when it finds one.
    __lsan_do_leak_check();
#endif
    std::_Exit(0);
}

}  // namespace tulmo::core
