#include "overlay/overlay_main.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "base/folders.h"
#include "platform/input/global_hotkey.h"
#include "platform/input/x11_connection.h"
#include "platform/named_lock.h"
#include "platform/webview/assets.h"
#include "platform/webview/gtk_host.h"
#include "platform/webview/ui_process.h"

#include "core_client.h"
#include "overlay/overlay_hotkey.h"
#include "overlay/overlay_relay.h"
#include "relay.h"

namespace tulmo::ui {

namespace {

constexpr int kCardWidth = 720;
constexpr int kCardHeight = 460;
constexpr int kMenuWidth = 980;
constexpr int kMenuHeight = 600;

int fatal(const std::string& cause) {
    std::fprintf(stderr, "Tulmo katmanı başlatılamadı: %s\n", cause.c_str());
    std::fflush(stderr);
    return 1;
}

// Why no X display answers, in the user's terms; nothing when one does.
std::optional<std::string> display_problem() {
    auto why = platform::x11::display_unreachable();
    if (!why) return std::nullopt;
    if (auto wayland = base::env_var("WAYLAND_DISPLAY"); wayland && !wayland->empty()) {
        return std::string("oyun içi katman X11 ister; bu Wayland oturumunda XWayland yok");
    }
    return why;
}

}  // namespace

std::string overlay_content_security_policy() {
    std::string policy(platform::kContentSecurityPolicy);
    const std::string from = "img-src 'self' data: blob:;";
#ifdef TULMO_TEST_HOOKS
    const std::string to = "img-src 'self' data: blob: https: http://127.0.0.1:*;";
#else
    const std::string to = "img-src 'self' data: blob: https:;";
#endif
    if (auto at = policy.find(from); at != std::string::npos) policy.replace(at, from.size(), to);
    return policy;
}

void add_overlay_commands(Router& router, OverlayContext& ctx) {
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
    const std::set<std::string> commands = {"rpc", "menu_show", "menu_hide", "overlay_hide"};
    router.allow(std::string(kOverlayLabel), commands);
    router.allow(std::string(kMenuLabel), commands);
}

int run_overlay(bool gpu) {
    // One overlay per user and core.
    auto lock = platform::NamedLock::try_acquire(base::overlay_mutex_name());
    if (!lock) return 1;
    if (!*lock) return 0;
    static auto* kept_lock = new platform::NamedLock(std::move(**lock));
    (void)kept_lock;

    // X11 only, also for WebKit's web processes, which inherit it.
    platform::set_env_var("GDK_BACKEND", "x11");
    if (auto problem = display_problem()) return fatal(*problem);

    platform::GtkHostOptions options;
    options.hardware_acceleration = gpu;
    options.ephemeral = true;
    options.content_security_policy = overlay_content_security_policy();
    options.program_class = "Tulmo";
    // Leaked on purpose: the process ends by being killed, never by unwinding.
    auto* router = new Router();
    options.invoke = [router](const std::string& label, const std::string& cmd, base::Json args,
                              std::function<void(base::Json)> done) {
        router->invoke(label, cmd, std::move(args),
                       [done = std::move(done)](Reply reply) { done(Router::envelope(reply)); });
    };
    auto created = platform::GtkHost::create(std::move(options));
    if (!created) return fatal(created.error().text());
    platform::GtkHost* host = created->release();
    auto overlay_host = host->overlay_host();
    if (!overlay_host) return fatal(overlay_host.error().text());

    auto* state = new OverlayState;
    auto* gate = new MenuToggleGate;
    auto* ctx = new OverlayContext{
        *state, **overlay_host, *gate,
        [host](std::string_view label, base::Json payload) {
            emit_core_event_to(*host, label, std::move(payload));
        },
        []() -> std::optional<base::Json> {
            auto r = core_request("settings.get");
            if (!r) return std::nullopt;
            return std::move(*r);
        }};
    add_overlay_commands(*router, *ctx);

    platform::WindowSpec card{std::string(kOverlayLabel), std::string(kOverlayLabel), kCardWidth,
                              kCardHeight, false, true};
    if (auto opened = host->open_window(card); !opened) return fatal(opened.error().text());
    // The card never takes a click and is never managed: it stays exactly
    // where it is put, above a full-screen game too.
    (*overlay_host)->set_click_through(kOverlayLabel);
    (*overlay_host)->set_override_redirect(kOverlayLabel, true);
    platform::WindowSpec menu{std::string(kMenuLabel), std::string(kMenuLabel), kMenuWidth,
                              kMenuHeight, false, true};
    if (auto opened = host->open_window(menu); !opened) return fatal(opened.error().text());

    if (auto started = start_overlay_hotkey(*ctx, [] { return platform::open_x11_global_hotkey(); });
        !started) {
        return fatal(started.error().text());
    }
    if (auto started = start_overlay_relay(*ctx); !started) return fatal(started.error().text());
    host->run();
    return 0;
}

}  // namespace tulmo::ui
