// The microphone component's commands through the test bridge, with the real
// tulmo-helper on a private PulseAudio daemon, and without a helper.

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_write.h"
#include "platform/audio/testing/pulse_daemon.h"
#include "platform/virtual_mic.h"
#include "platform/webview/bridge_server.h"
#include "platform/webview/scripted_host.h"
#include "platform/webview/test_http/http_client.h"

#include "commands.h"
#include "router.h"
#include "testing/ui_env.h"

namespace tulmo::ui {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The real router and bridge server on a scripted host, all in this process. invoke sends an HTTP
// request; the server's thread passes the command to the host loop running in `loop`, waits for
// the router's reply there and sends it back as an envelope.
class ApoBridge {
  public:
    explicit ApoBridge(std::optional<fs::path> helper_folder) {
        // `helper_folder` decides where the commands look for tulmo-helper, in place of the
        // program's own folder.
        context = std::make_unique<MainContext>(MainContext{host, {"tulmo-ui"}, helper_folder});
        add_main_commands(router, *context);
        platform::BridgeRoutes routes;
        routes.label_known = [this](const std::string& l) { return router.knows_label(l); };
        routes.invoke = [this](const std::string& label, const std::string& cmd, Json args) {
            // The promise and the captured references live in this frame, which stays until
            // f.get() has the reply. The router runs on the host loop, so this must be called from
            // another thread or it would wait for itself.
            std::promise<Json> p;
            auto f = p.get_future();
            host.post([&] {
                router.invoke(label, cmd, std::move(args),
                              [&p](Reply r) { p.set_value(Router::envelope(r)); });
            });
            return f.get();
        };
        auto s = platform::BridgeServer::start(host, std::move(routes));
        // ASSERT_TRUE returns from the function and cannot be used in a constructor. A failed
        // start is recorded, and `client` stays null, which makes invoke answer null.
        EXPECT_TRUE(s) << s.error().text();
        if (s) server = std::move(*s);
        // The loop starts only after the commands and routes are in place.
        loop = std::thread([this] { host.run(); });
        if (server) client = std::make_unique<platform::testing::HttpTestClient>(server->port());
    }
    ~ApoBridge() {
        // The server stops while the loop still runs, because a request waiting in f.get() needs
        // the loop to answer it. The join comes before the members used by the thread are
        // destroyed.
        if (server) server->stop();
        host.quit();
        loop.join();
    }

    // The command's envelope: {ok, value} or {ok: false, error}.
    Json invoke(const std::string& cmd, const Json& args = Json::object()) {
        if (!client) return nullptr;
        Json body{{"label", "main"}, {"cmd", cmd}, {"args", args}};
        auto r = client->request("POST", "/invoke", {{"X-Tulmo-Token", server->token()}},
                                 base::json_to_text(body));
        EXPECT_TRUE(r);
        if (!r) return nullptr;
        EXPECT_EQ(r->status, 200) << r->body;
        // A body that is not JSON becomes null, so the caller's comparison fails instead of
        // throwing.
        return base::parse_json(r->body).value_or(nullptr);
    }

  private:
    // The host and router are declared before the server and client, so they are destroyed after
    // them.
    platform::ScriptedShellHost host{{"main"}};
    Router router;
    std::unique_ptr<MainContext> context;
    std::unique_ptr<platform::BridgeServer> server;
    std::thread loop;
    std::unique_ptr<platform::testing::HttpTestClient> client;
};

// Install, status, uninstall and status run in this order on one daemon, each check resting on the
// step before. Where PulseAudio cannot start, the test is skipped.
TEST(ApoCommands, InstallAndStatusThroughTheRealHelper) {
    testing_env::TempUiEnv env;
    std::string why;
    auto daemon = platform::audio::testing::PulseDaemon::start(&why);
    if (!daemon) GTEST_SKIP() << why;
    // Set before the bridge exists, so no command runs with the user's sound server or folders.
    env.set("PULSE_SERVER", daemon->server());
    env.set("XDG_DATA_HOME", (env.root() / "xdg-data").string());
    env.set("XDG_STATE_HOME", (env.root() / "xdg-state").string());
    env.set("TULMO_HELPER_DATA", (env.root() / "helper").string());
    env.unset("TULMO_REGISTRY_DIR");

    ApoBridge bridge(fs::path(TULMO_UI_BIN_DIR));
    Json r = bridge.invoke("install_apo", {{"deviceId", "{0.0.1.00000000}.{x}"}});
    EXPECT_EQ(r, Json({{"ok", true}, {"value", nullptr}})) << r.dump();
    r = bridge.invoke("helper_status");
    ASSERT_EQ(r["ok"], true) << r.dump();
    // The installed device is the virtual microphone's source, not the deviceId sent above.
    EXPECT_EQ(r["value"]["installed_device"], platform::virtual_mic_source_id());
    EXPECT_EQ(r["value"]["consent_unsigned"], true);  // consent counts as given
    EXPECT_EQ(r["value"]["problems"], Json::array());

    // Refused while the arguments are read, before the helper is looked for.
    r = bridge.invoke("install_apo", Json::object());
    EXPECT_EQ(r, Json({{"ok", false}, {"error", "missing field `deviceId`"}})) << r.dump();

    r = bridge.invoke("uninstall_apo");
    EXPECT_EQ(r, Json({{"ok", true}, {"value", nullptr}})) << r.dump();
    r = bridge.invoke("helper_status");
    EXPECT_TRUE(r["value"]["installed_device"].is_null()) << r.dump();
}

// Install and uninstall fail with the same message, while helper_status succeeds with null, so a
// missing helper is not an error there.
TEST(ApoCommands, WithoutAHelperInstallAndUninstallSayItIsMissing) {
    testing_env::TempUiEnv env;
    ApoBridge bridge(env.root() / "no-helper-here");
    // deviceId has to be present, because a missing field would be reported before the missing
    // helper.
    EXPECT_EQ(bridge.invoke("install_apo", {{"deviceId", "d"}}),
              Json({{"ok", false},
                    {"error", "tulmo-helper bulunamadı (kurulum yardımcısı bu sürümde yok)"}}));
    EXPECT_EQ(bridge.invoke("uninstall_apo"),
              Json({{"ok", false},
                    {"error", "tulmo-helper bulunamadı (kurulum yardımcısı bu sürümde yok)"}}));
    EXPECT_EQ(bridge.invoke("helper_status"), Json({{"ok", true}, {"value", nullptr}}));
}

}  // namespace
}  // namespace tulmo::ui
