#include "ui_window.h"

#include "base/folders.h"
#include "platform/webview/gtk_host.h"
#include "platform/whole_file.h"

#include "commands.h"
#include "relay.h"
#include "router.h"
#include "ui_log.h"

namespace tulmo::ui {

int run_window(Instance& instance, const WindowOptions& options, const WatchEvents& watch) {
    platform::GtkHostOptions host_options;
    host_options.hardware_acceleration = options.gpu;
    const auto data_dir = base::resolve_data_dir();
    if (auto ok = base::ensure_private_dir(data_dir); !ok) {
        ui_logf("veri klasörü hazırlanamadı: {}", ok.error().text());
        return 1;
    }
    host_options.website_data_dir = data_dir / "webview";
    host_options.log = [](const std::string& line) { ui_log(line); };
    host_options.restart = [argv = options.argv] {
        if (auto started = spawn_restarted_ui(argv); !started) {
            ui_logf("arayüz yeniden başlatılamadı: {}", started.error().text());
        }
    };
#ifdef TULMO_TEST_HOOKS
    if (options.test_eval) {
        auto script = platform::read_file(*options.test_eval);
        if (!script) {
            ui_logf("{}", script.error().text());
            return 2;
        }
        host_options.eval_script = std::move(*script);
    }
    if (auto log = base::env_var("TULMO_TEST_OPEN_LOG"); log && !log->empty()) {
        host_options.open_log = *log;
    }
#endif
    // Leaked on purpose: the process ends with _exit, never by unwinding.
    auto* router = new Router();
    host_options.invoke = [router](const std::string& label, const std::string& cmd,
                                   base::Json args, std::function<void(base::Json)> done) {
        router->invoke(label, cmd, std::move(args),
                       [done = std::move(done)](Reply reply) { done(Router::envelope(reply)); });
    };
    auto host = platform::GtkHost::create(std::move(host_options));
    if (!host) {
        ui_logf("{}", host.error().text());
        return 1;
    }
    platform::GtkHost* h = host->release();
    auto* context = new MainContext{*h, options.argv};
    add_main_commands(*router, *context);

    auto* relay = new EventRelay(*h, router->labels(), true);
    if (auto started = relay->start(); !started) {
        ui_logf("olay aktarımı başlatılamadı: {}", started.error().text());
        return 1;
    }
    if (auto watched = watch(instance, *h); !watched) {
        ui_logf("{}", watched.error().text());
        return 1;
    }
    // The narrowest and lowest the library still shows all of its header
    // (on two lines there), its list's columns and the set-up wizard at.
    const platform::WindowSpec main_window{
        .label = std::string(kMainLabel), .title = "Tulmo", .min_width = 900, .min_height = 600};
    if (auto opened = h->open_window(main_window); !opened) {
        ui_logf("pencere açılamadı: {}", opened.error().text());
        return 1;
    }
    h->run();
    return 0;
}

}  // namespace tulmo::ui
