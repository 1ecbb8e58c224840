#include "ui_main.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "base/folders.h"
#include "platform/signals.h"

#include "commands.h"
#include "core_client.h"
#include "instance.h"
#include "links.h"
#include "overlay/overlay_main.h"
#include "relay.h"
#include "router.h"
#include "ui_flags.h"
#include "ui_log.h"
#include "ui_window.h"
#include "youtube.h"
#ifdef TULMO_TEST_HOOKS
#include "platform/webview/bridge_server.h"
#include "platform/webview/scripted_host.h"
#endif

namespace tulmo::ui {

namespace {

// Stores a valid deep link for the page; anything else is logged and dropped.
bool keep_deep_link(const std::optional<std::string>& link) {
    if (!link) return false;
    if (!is_deep_link(*link)) {
        ui_logf("geçersiz bağlantı yok sayıldı: {}", *link);
        return false;
    }
    if (auto stored = store_pending_link(*link); !stored) {
        ui_logf("bağlantı saklanamadı: {}", stored.error().text());
        return false;
    }
    return true;
}

// What Show does in the running UI: the window comes forward and, when a
// later start left a link, the page hears of it.
void on_show(platform::ShellHost& host) {
    host.post([&host] {
        host.present(kMainLabel);
        std::error_code ec;
        if (std::filesystem::exists(pending_link_path(), ec)) {
            host.emit(kMainLabel, "deep-link", nullptr);
        }
    });
}

// Ends the process on Ctrl+C, a closed terminal or the session's end, after
// removing the cookie files it wrote: they hold live sign-in cookies.
void watch_exit_signals() {
    auto watched = platform::watch_signals_on_thread([](platform::SignalEvent e) {
        delete_written_cookie_files();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(128 + platform::signal_number(e));
    });
    if (!watched) ui_logf("sinyaller izlenemiyor: {}", watched.error().text());
}

#ifdef TULMO_TEST_HOOKS
int run_bridge(Instance& instance, const UiOptions& options) {
    // Leaked on purpose: the process ends with _exit, never by unwinding.
    auto* host = new platform::ScriptedShellHost({std::string(kMainLabel)});
    auto* router = new Router();
    auto* context = new MainContext{*host, options.argv};
    add_main_commands(*router, *context);

    platform::BridgeRoutes routes;
    routes.label_known = [router](const std::string& label) { return router->knows_label(label); };
    routes.invoke = [router, host](const std::string& label, const std::string& cmd,
                                   base::Json args) {
        auto promise = std::make_shared<std::promise<base::Json>>();
        auto future = promise->get_future();
        // Bodies run on the host's main thread, as in the window.
        host->post([=]() mutable {
            router->invoke(label, cmd, std::move(args),
                           [promise](Reply reply) { promise->set_value(Router::envelope(reply)); });
        });
        return future.get();
    };
    auto server = platform::BridgeServer::start(*host, std::move(routes));
    if (!server) {
        ui_logf("{}", server.error().text());
        return 1;
    }
    auto* relay = new EventRelay(*host, router->labels(), true);
    if (auto started = relay->start(); !started) {
        ui_logf("olay aktarımı başlatılamadı: {}", started.error().text());
        return 1;
    }
    if (auto watched = watch_instance_events(
            instance, [host] { on_show(*host); }, [host] { host->post([host] { host->quit(); }); });
        !watched) {
        ui_logf("{}", watched.error().text());
        return 1;
    }
    std::printf("%s\n", (*server)->url().c_str());
    std::fflush(stdout);
    host->run();
    // No orderly stop: a command still waiting for the host would hold it
    // up, and the process ends at once anyway.
    delete_written_cookie_files();
    return 0;
}
#endif

}  // namespace

std::optional<std::string> deep_link_argument(const std::vector<std::string>& argv) {
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i].starts_with("tulmo:")) return argv[i];
    }
    return std::nullopt;
}

int ui_main(const UiOptions& options) {
    const bool gpu = read_gpu_enabled();
    for (std::size_t i = 1; i < options.argv.size(); ++i) {
        if (options.argv[i] != "--overlay") continue;
#ifdef TULMO_TEST_HOOKS
        if (options.test_bridge) return run_overlay_bridge();
#endif
        return run_overlay(gpu);
    }

    auto instance = claim_instance();
    if (!instance) {
        ui_logf("arayüz başlatılamadı: {}", instance.error().text());
        return 1;
    }
    const auto link = deep_link_argument(options.argv);
    if (!instance->lock) {
        // Another UI runs: it takes the link from the file when Show wakes it.
        keep_deep_link(link);
        instance->show.set();
        return 0;
    }
    keep_deep_link(link);

    // The instance lives as long as the process.
    auto* kept = new Instance(std::move(*instance));
    watch_exit_signals();
#ifdef TULMO_TEST_HOOKS
    if (options.test_bridge) return run_bridge(*kept, options);
#endif
    WindowOptions window;
    window.gpu = gpu;
    window.test_eval = options.test_eval;
    window.argv = options.argv;
    const int code = run_window(*kept, window, [](Instance& inst, platform::ShellHost& host) {
        return watch_instance_events(
            inst, [&host] { on_show(host); }, [&host] { host.post([&host] { host.quit(); }); });
    });
    delete_written_cookie_files();
    return code;
}

}  // namespace tulmo::ui
