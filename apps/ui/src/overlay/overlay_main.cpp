/*
 * Builds and runs the in-game overlay process: a card window, a menu window, the router their
 * pages call, the hotkey thread and the relay. run_overlay does this on GTK; run_overlay_bridge,
 * in builds with the test hooks, does the same wiring on scripted hosts and serves it over a
 * bridge. Both take the overlay lock first, build OverlayContext over heap objects that are not
 * freed, register the commands before a page can call them, start the hotkey and then the relay,
 * and block in the host's loop.
 */
#include "overlay/overlay_main.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "base/folders.h"
#include "platform/input/global_hotkey.h"
#include "platform/input/x11_connection.h"
#include "platform/named_lock.h"
#include "platform/webview/gtk_host.h"
#include "platform/webview/ui_process.h"

#include "core_client.h"
#include "overlay/overlay_hotkey.h"
#include "overlay/overlay_relay.h"
#include "relay.h"

#ifdef TULMO_TEST_HOOKS
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "platform/webview/bridge_server.h"
#include "platform/webview/scripted_host.h"
#include "platform/webview/scripted_overlay_host.h"
#endif

namespace tulmo::ui {

namespace {

constexpr int kCardWidth = 720;
constexpr int kCardHeight = 460;
constexpr int kMenuWidth = 980;
constexpr int kMenuHeight = 600;

// Returns 1 so that a caller can report the cause and leave in one statement.
int fatal(const std::string& cause) {
    std::fprintf(stderr, "Tulmo katmanı başlatılamadı: %s\n", cause.c_str());
    std::fflush(stderr);
    return 1;
}

// Why no X display answers, in the user's terms; nothing when one does.
std::optional<std::string> display_problem() {
    auto why = platform::x11::display_unreachable();
    if (!why) return std::nullopt;
    // With a Wayland session present, the missing piece is XWayland, which gets its own sentence;
    // an empty variable counts as unset.
    if (auto wayland = base::env_var("WAYLAND_DISPLAY"); wayland && !wayland->empty()) {
        return std::string("oyun içi katman X11 ister; bu Wayland oturumunda XWayland yok");
    }
    return why;
}

}  // namespace

void add_overlay_commands(Router& router, OverlayContext& ctx) {
    // Pooled, unlike the three below, because core_request waits for the core's answer. Missing
    // params are sent as null; a bad method and a failed request both go back as the error side of
    // the Reply.
    router.add_pooled("rpc", [](const std::string&, base::Json args) -> Reply {
        auto method = arg_string(args, "method");
        if (!method) return std::unexpected(base::Json(method.error().text()));
        base::Json params = args.contains("params") ? args["params"] : base::Json();
        auto r = core_request(*method, params);
        if (!r) return std::unexpected(failure_value(r.error()));
        return std::move(*r);
    });
    router.add_sync("menu_show", [&ctx](const CommandCall&) {
        return base::Result<base::Json>(base::Json(menu_show(ctx.host, ctx.state)));
    });
    router.add_sync("menu_hide", [&ctx](const CommandCall&) {
        menu_hide(ctx.host, ctx.state);
        return base::Result<base::Json>(base::Json(nullptr));
    });
    router.add_sync("overlay_hide", [&ctx](const CommandCall&) {
        overlay_hide(ctx.host);
        return base::Result<base::Json>(base::Json(nullptr));
    });
    // Card and menu are allowed the same commands; the names repeat those registered above and
    // have to match them.
    const std::set<std::string> commands = {"rpc", "menu_show", "menu_hide", "overlay_hide"};
    router.allow(std::string(kOverlayLabel), commands);
    router.allow(std::string(kMenuLabel), commands);
}

int run_overlay(bool gpu) {
    // One overlay per user and core.
    auto lock = platform::NamedLock::try_acquire(base::overlay_mutex_name());
    // An error while trying the lock is a failure (1); a lock held by another overlay is a normal
    // end (0).
    if (!lock) return 1;
    if (!*lock) return 0;
    // Moved to the heap and never deleted, so no destructor lets go of the lock while the process
    // lives.
    static auto* kept_lock = new platform::NamedLock(std::move(**lock));
    (void)kept_lock;

    // X11 only, also for WebKit's web processes, which inherit it.
    platform::set_env_var("GDK_BACKEND", "x11");
    // Asked before the GTK host is created, so that a missing display is reported with a cause the
    // user can read.
    if (auto problem = display_problem()) return fatal(*problem);

    platform::GtkHostOptions options;
    options.hardware_acceleration = gpu;
    options.ephemeral = true;
    options.program_class = "Tulmo";
    // Leaked on purpose: the process ends by being killed, never by unwinding.
    auto* router = new Router();
    // The host is built with this callback, so the router has to exist first; its commands follow
    // once the overlay host they act on is known. Replies travel through done as an envelope.
    options.invoke = [router](const std::string& label, const std::string& cmd, base::Json args,
                              std::function<void(base::Json)> done) {
        router->invoke(label, cmd, std::move(args),
                       [done = std::move(done)](Reply reply) { done(Router::envelope(reply)); });
    };
    auto created = platform::GtkHost::create(std::move(options));
    if (!created) return fatal(created.error().text());
    // Ownership is given up here: the closures below use the bare pointer until the process ends.
    platform::GtkHost* host = created->release();
    auto overlay_host = host->overlay_host();
    if (!overlay_host) return fatal(overlay_host.error().text());

    auto* state = new OverlayState;
    auto* gate = new MenuToggleGate;
    // The context refers to state and gate instead of copying them, so they live on the heap as it
    // does. The order of the values must match the struct's fields.
    auto* ctx = new OverlayContext{*state,
                                   **overlay_host,
                                   *gate,
                                   [host](std::string_view label, base::Json payload) {
                                       emit_core_event_to(*host, label, std::move(payload));
                                   },
                                   []() -> std::optional<base::Json> {
                                       auto r = core_request("settings.get");
                                       if (!r) return std::nullopt;
                                       return std::move(*r);
                                   },
                                   {}};
    // Done before the windows are opened, so a page's first call finds its command.
    add_overlay_commands(*router, *ctx);

    const platform::WindowSpec card{.label = std::string(kOverlayLabel),
                                    .title = std::string(kOverlayLabel),
                                    .width = kCardWidth,
                                    .height = kCardHeight,
                                    .quit_on_close = false,
                                    .overlay = true};
    if (auto opened = host->open_window(card); !opened) return fatal(opened.error().text());
    // The card never takes a click and is never managed: it stays exactly
    // where it is put, above a full-screen game too.
    (*overlay_host)->set_click_through(kOverlayLabel);
    (*overlay_host)->set_override_redirect(kOverlayLabel, true);
    // Unlike the card, the menu is not made click-through or override-redirect here.
    const platform::WindowSpec menu{.label = std::string(kMenuLabel),
                                    .title = std::string(kMenuLabel),
                                    .width = kMenuWidth,
                                    .height = kMenuHeight,
                                    .quit_on_close = false,
                                    .overlay = true};
    if (auto opened = host->open_window(menu); !opened) return fatal(opened.error().text());

    // The opener is handed over, not its result: it runs on the hotkey thread, and a desktop that
    // can't be reached there only costs the hotkey, not the overlay.
    if (auto started =
            start_overlay_hotkey(*ctx, [] { return platform::open_x11_global_hotkey(); });
        !started) {
        return fatal(started.error().text());
    }
    // Started last, so that relayed events find both windows open.
    if (auto started = start_overlay_relay(*ctx); !started) return fatal(started.error().text());
    host->run();
    return 0;
}

#ifdef TULMO_TEST_HOOKS
namespace {

// A missing key, another type or a fraction counts as 0: 10.5 gives 0, not 10.
int num(const base::Json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_number_integer() ? o[key].get<int>() : 0;
}

// Rect stores edges, not sizes: x 10, y 20, width 300, height 200 becomes left 10, top 20, right
// 310, bottom 220.
platform::Rect rect_of(const base::Json& o) {
    const int x = num(o, "x");
    const int y = num(o, "y");
    return {x, y, x + num(o, "width"), y + num(o, "height")};
}

// The reverse of rect_of: right 310 minus left 10 gives width 300 again.
base::Json rect_json(const platform::Rect& r) {
    return base::Json{
        {"x", r.left}, {"y", r.top}, {"width", r.right - r.left}, {"height", r.bottom - r.top}};
}

// What the relay handed on, as {type, ms} (ms on the monotonic clock since
// the bridge started), for GET /test/relayed: "disconnected" reaches no page.
struct RelayRecord {
    std::mutex mutex;
    std::vector<base::Json> events;
    // The steady clock doesn't jump when the system time is set, so the distances between events
    // hold.
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    void add(const base::Json& event) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        base::Json type;
        // An event that is no object or has no type is still recorded, with a null type.
        if (event.is_object() && event.contains("type")) type = event["type"];
        std::lock_guard lock(mutex);
        events.push_back(base::Json{{"type", type}, {"ms", ms}});
    }
};

// The test endpoints of the scripted windows.
void add_overlay_test_routes(platform::BridgeRoutes& routes, platform::ScriptedShellHost& shell,
                             platform::ScriptedOverlayHost& host, OverlayState& state,
                             RelayRecord& relayed) {
    routes.test_get["relayed"] = [&relayed]() -> base::Result<base::Json> {
        // The list is copied under the lock, as add may run on another thread while the bridge
        // answers.
        std::lock_guard lock(relayed.mutex);
        return base::Json(relayed.events);
    };
    // {id, x, y, width, height, fullscreen} (no width: no rectangle), or null.
    routes.test_post["foreground"] = [&host](const base::Json& b) -> base::Result<base::Json> {
        if (b.is_null()) {
            host.set_foreground(std::nullopt);
        } else if (b.is_object()) {
            platform::ForegroundWindow fg;
            fg.id =
                b.contains("id") && b["id"].is_number_unsigned() ? b["id"].get<std::uint64_t>() : 0;
            if (b.contains("width")) fg.rect = rect_of(b);
            fg.fullscreen = b.value("fullscreen", false);
            host.set_foreground(fg);
        } else {
            return base::fail("ön pencere bir nesne ya da null olmalı");
        }
        return base::Json{{"ok", true}};
    };
    routes.test_post["focus"] = [&host](const base::Json& b) -> base::Result<base::Json> {
        host.set_refuse_focus(b.is_object() && b.value("refuse", false));
        return base::Json{{"ok", true}};
    };
    // [{x, y, width, height, primary, work: {x, y, width, height}}]: both
    // hosts' monitors (the work area is the whole monitor unless given).
    routes.test_post["monitors"] = [&host,
                                    &shell](const base::Json& b) -> base::Result<base::Json> {
        if (!b.is_array()) return base::fail("ekran listesi bir dizi olmalı");
        // Two forms of the same list: rectangles for the overlay host, and the given JSON with
        // names filled in for the shell.
        std::vector<platform::OverlayMonitor> list;
        base::Json named = base::Json::array();
        int i = 0;
        for (const auto& m : b) {
            platform::OverlayMonitor om;
            om.full = rect_of(m);
            om.work = m.contains("work") ? rect_of(m["work"]) : om.full;
            om.primary = m.is_object() && m.value("primary", false);
            list.push_back(om);
            base::Json n = m;
            // The counter moves only for monitors without a name: unnamed, "TV", unnamed become
            // "ekran 1", "TV", "ekran 2".
            if (!n.contains("name")) n["name"] = fmt::format("ekran {}", ++i);
            named.push_back(std::move(n));
        }
        host.set_monitors(std::move(list));
        TULMO_CHECK(shell.set_monitors(named));
        return base::Json{{"ok", true}};
    };
    routes.test_post["hotkey"] = [&state](const base::Json&) -> base::Result<base::Json> {
        std::function<void(std::uint32_t)> post;
        {
            // Only the copy is made under the mutex; posting happens after its release. Until the
            // hotkey thread has published its loop the function is empty and the request fails.
            std::lock_guard lock(state.mutex);
            post = state.post_hotkey;
        }
        if (!post) return base::fail("kısayol iş parçacığı çalışmıyor");
        post(kFakePressMessage);
        // Means that the press was handed over; the toggle follows on the hotkey thread, so a
        // caller may have to wait for its effect.
        return base::Json{{"ok", true}};
    };
    routes.test_get["hotkey"] = [&state]() -> base::Result<base::Json> {
        std::lock_guard lock(state.mutex);
        return state.registered;
    };
    routes.test_get["windows"] = [&host, &state]() -> base::Result<base::Json> {
        base::Json windows = base::Json::object();
        for (const char* label : {"overlay", "menu"}) {
            auto w = host.window_record(label);
            // A label without a record is left out of the answer instead of being sent as null.
            if (!w) continue;
            windows[label] = base::Json{{"id", w->id},
                                        {"visible", w->visible},
                                        {"x", w->x},
                                        {"y", w->y},
                                        {"width", w->size.width},
                                        {"height", w->size.height},
                                        {"no_activate", w->no_activate},
                                        {"override_redirect", w->override_redirect},
                                        {"click_through", w->click_through},
                                        {"focused", host.has_focus(label)}};
        }
        // Stays null without a foreground window; "rect" is present only when the window has one.
        base::Json fg;
        if (auto f = host.foreground()) {
            fg = base::Json{{"id", f->id}, {"fullscreen", f->fullscreen}};
            if (f->rect) fg["rect"] = rect_json(*f->rect);
        }
        return base::Json{{"windows", windows},
                          {"saved", state.saved_window.load()},
                          {"handed_focus", host.handed_focus()},
                          {"foreground", fg}};
    };
}

}  // namespace

int run_overlay_bridge() {
    auto lock = platform::NamedLock::try_acquire(base::overlay_mutex_name());
    if (!lock) return 1;
    if (!*lock) return 0;
    static auto* kept_lock = new platform::NamedLock(std::move(**lock));
    (void)kept_lock;

    // Leaked on purpose: the process ends with _exit, never by unwinding.
    auto* shell =
        new platform::ScriptedShellHost({std::string(kOverlayLabel), std::string(kMenuLabel)});
    auto* host = new platform::ScriptedOverlayHost;
    auto* state = new OverlayState;
    auto* gate = new MenuToggleGate;
    auto* ctx = new OverlayContext{*state,
                                   *host,
                                   *gate,
                                   [shell](std::string_view label, base::Json payload) {
                                       emit_core_event_to(*shell, label, std::move(payload));
                                   },
                                   []() -> std::optional<base::Json> {
                                       auto r = core_request("settings.get");
                                       if (!r) return std::nullopt;
                                       return std::move(*r);
                                   },
                                   {}};
    auto* relayed = new RelayRecord;
    // Set before the relay starts, so that its first event is recorded too.
    ctx->relayed = [relayed](const base::Json& event) { relayed->add(event); };
    auto* router = new Router();
    add_overlay_commands(*router, *ctx);
    // The card never takes a click and is never managed.
    host->set_click_through(kOverlayLabel);
    host->set_override_redirect(kOverlayLabel, true);

    platform::BridgeRoutes routes;
    routes.label_known = [router](const std::string& label) { return router->knows_label(label); };
    routes.invoke = [router, shell](const std::string& label, const std::string& cmd,
                                    base::Json args) {
        // Held by a shared pointer because std::promise can't be copied, while the closures that
        // carry it may be.
        auto promise = std::make_shared<std::promise<base::Json>>();
        auto future = promise->get_future();
        // The command runs on the shell's loop while the calling thread waits below, so this must
        // not be called on the loop's own thread: the loop would wait for itself.
        shell->post([=]() mutable {
            router->invoke(label, cmd, std::move(args),
                           [promise](Reply reply) { promise->set_value(Router::envelope(reply)); });
        });
        // A command must reply exactly once: without a reply this keeps waiting, and a second
        // set_value throws.
        return future.get();
    };
    // The table has to be complete here, because the server takes it over in the next step.
    add_overlay_test_routes(routes, *shell, *host, *state, *relayed);
    auto server = platform::BridgeServer::start(*shell, std::move(routes));
    if (!server) return fatal(server.error().text());
    if (auto started = start_overlay_hotkey(
            *ctx,
            []() -> base::Result<std::unique_ptr<platform::GlobalHotkey>> {
                // The fake lets a posted kFakePressMessage stand for a key press, so no desktop
                // grab is needed.
                return std::unique_ptr<platform::GlobalHotkey>(new platform::FakeGlobalHotkey);
            });
        !started) {
        return fatal(started.error().text());
    }
    if (auto started = start_overlay_relay(*ctx); !started) return fatal(started.error().text());
    // Printed once the server is up and the threads are started. The flush matters because a piped
    // stdout is buffered and run() blocks: a reader would otherwise keep waiting for the address.
    std::printf("%s\n", (*server)->url().c_str());
    std::fflush(stdout);
    shell->run();
    return 0;
}
#endif

}  // namespace tulmo::ui
