// The doctor's reading of the sound server, over the pipe of a real core:
// Tulmo's virtual microphone unloaded behind the helper's back, filters that
// record it, and the server's role rules that duck or cork streams.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "platform/audio/ids.h"
#include "platform/virtual_mic.h"

#include "support/core_process.h"
#include "support/pulse_daemon.h"
#include "support/rpc_client.h"
#include "testing/pipewire_daemon.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;
using testsupport::PulseDaemon;
using namespace std::chrono_literals;

const Json* find(const Json& report, std::string_view id) {
    for (const auto& c : report["checks"]) {
        if (c["id"] == id) return &c;
    }
    return nullptr;
}

// The module indices that own lines naming `device` in "pactl list short
// modules" (the module's argument names the device it makes).
std::vector<std::string> modules_naming(const std::string& listing, const std::string& device) {
    std::vector<std::string> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        auto names = [&](const std::string& key) {
            const auto at = line.find(key + device);
            if (at == std::string::npos) return false;
            const auto end = at + key.size() + device.size();
            return end == line.size() || line[end] == ' ' || line[end] == '\t';
        };
        if (names("sink_name=") || names("source_name="))
            out.push_back(line.substr(0, line.find('\t')));
    }
    return out;
}

// "pactl `args`" on `server`.
PulseDaemon::Run pactl_on(const std::string& server, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return PulseDaemon::run(argv, {"PULSE_SERVER=" + server}, 10000);
}

// One sound server, the helper's install on it and a core on it whose
// monitor passes every 300 ms, so the history follows the server.
class DoctorServer : public ::testing::Test {
  protected:
    void TearDown() override {
        if (core.running()) {
            (void)core.signal(SIGINT);
            (void)core.wait_exit();
        }
    }
    // `server` is PULSE_SERVER's value; `extra` goes to the helper and core.
    void start(const std::string& server, std::vector<std::string> extra = {}) {
        m_server = server;
        m_extra = std::move(extra);
        fs::create_directories(core.root() / "helper-home");
        ASSERT_EQ(helper({"install", "--device", "default", "--consent"}), 0);
        core.set_env("PULSE_SERVER", server);
        core.set_env("TULMO_AUDIO_BACKEND", "pulse");
        core.set_env("TULMO_HELPER_DATA", (core.root() / "helper-state").string());
        core.set_env("HOME", (core.root() / "helper-home").string());
        core.set_env("TULMO_TEST_HEALTH_FIRST_MS", "200");
        core.set_env("TULMO_TEST_HEALTH_EVERY_MS", "300");
        for (const auto& e : m_extra) {
            const auto eq = e.find('=');
            core.set_env(e.substr(0, eq), e.substr(eq + 1));
        }
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
        auto c = RpcClient::connect(core.pipe_path());
        ASSERT_TRUE(c);
        client.emplace(std::move(*c));
    }
    // tulmo-helper with the core's folders, on the same server.
    int helper(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {TULMO_HELPER_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = core.root();
        std::vector<std::string> env = {"PULSE_SERVER=" + m_server,
                                        "XDG_DATA_HOME=" + (r / "xdg-data").string(),
                                        "XDG_CONFIG_HOME=" + (r / "xdg-config").string(),
                                        "TULMO_HELPER_DATA=" + (r / "helper-state").string(),
                                        "TMPDIR=" + core.temp_dir().string(),
                                        "HOME=" + (r / "helper-home").string()};
        env.insert(env.end(), m_extra.begin(), m_extra.end());
        return PulseDaemon::run(argv, env, 20000).status;
    }
    std::string pactl(const std::vector<std::string>& args) {
        auto run = pactl_on(m_server, args);
        EXPECT_TRUE(run.ok()) << args.front();
        return run.out;
    }
    // Both modules of the virtual microphone unloaded behind the helper's
    // back, as a user does with pactl.
    void unload_virtual_mic() {
        const std::string listing = pactl({"list", "short", "modules"});
        for (const std::string_view device :
             {platform::kVirtualMicSourceName, platform::kVirtualMicSinkName}) {
            const auto modules = modules_naming(listing, std::string(device));
            EXPECT_FALSE(modules.empty()) << device << " in\n" << listing;
            for (const std::string& m : modules) pactl({"unload-module", m});
        }
    }
    Json report() {
        auto r = client->call_json("health.check", "{}", 30'000);
        EXPECT_TRUE(r);
        if (!r || !r->contains("result")) {
            ADD_FAILURE() << (r ? r->dump() : r.error().text());
            return Json{{"checks", Json::array()}};
        }
        return (*r)["result"];
    }
    // Passes until `id` shows `variant` (at most ~10 s); the last report.
    Json until(std::string_view id, std::string_view variant) {
        Json r;
        for (int i = 0; i < 50; ++i) {
            r = report();
            const Json* c = find(r, id);
            if (c && (*c)["variant"] == variant) break;
            std::this_thread::sleep_for(200ms);
        }
        return r;
    }
    // The newest history entry of `id` once it is of `kind` (an empty
    // object when it does not come within ~10 s, so that reading its fields
    // fails the expectation instead of throwing).
    Json history_until(std::string_view id, std::string_view kind) {
        for (int i = 0; i < 50; ++i) {
            auto h = client->call_json("health.history");
            EXPECT_TRUE(h);
            if (!h) return Json::object();
            for (const auto& e : (*h)["result"]) {
                if (e["id"] != id) continue;
                if (e["kind"] == kind) return e;
                break;
            }
            std::this_thread::sleep_for(200ms);
        }
        return Json::object();
    }

    // The virtual microphone unloaded with `unload` is seen, the window's
    // repair (the helper's install on the fix's device) brings it back, and
    // the history holds both. The fix names `device`: the server's default
    // microphone once both devices are gone, or the virtual microphone
    // itself while its source is still there (the device that carries
    // Tulmo's sounds, as every other install fix names it).
    void vanish_and_repair(const std::function<void()>& unload, const std::string& device) {
        Json r = until("apo", "ok");
        ASSERT_NE(find(r, "apo"), nullptr) << r.dump();
        ASSERT_EQ((*find(r, "apo"))["variant"], "ok") << r.dump();
        unload();
        r = until("apo", "not_installed");
        const Json* apo = find(r, "apo");
        ASSERT_NE(apo, nullptr) << r.dump();
        EXPECT_EQ((*apo)["variant"], "not_installed") << r.dump();
        EXPECT_EQ((*apo)["level"], "error");
        EXPECT_EQ((*apo)["vars"]["dll"], "true");
        // The window's repair passes the fix's device on to the helper.
        ASSERT_TRUE((*apo)["fix"].is_object()) << apo->dump();
        EXPECT_EQ((*apo)["fix"]["kind"], "install_apo") << apo->dump();
        ASSERT_TRUE((*apo)["fix"]["device"].is_string()) << apo->dump();
        EXPECT_EQ((*apo)["fix"]["device"], device) << apo->dump();
        EXPECT_EQ((*apo)["alt"], (Json{{"kind", "safe_mode"}}));
        EXPECT_GE(r["problems"].get<int>(), 1);
        const Json appeared = history_until("apo", "appeared");
        EXPECT_EQ(appeared.value("variant", ""), "not_installed") << appeared.dump();
        EXPECT_EQ(appeared.value("level", ""), "error");

        ASSERT_EQ(helper({"install", "--device", device, "--consent"}), 0);
        r = until("apo", "ok");
        ASSERT_NE(find(r, "apo"), nullptr) << r.dump();
        EXPECT_EQ((*find(r, "apo"))["variant"], "ok") << r.dump();
        const Json resolved = history_until("apo", "resolved");
        EXPECT_EQ(resolved.value("variant", ""), "not_installed") << resolved.dump();
    }

    CoreProcess core;
    std::optional<RpcClient> client;
    std::string m_server;
    std::vector<std::string> m_extra;
    // The server's default microphone, by the endpoint id the core gives
    // a PulseAudio source.
    std::string default_mic() const {
        return platform::audio::make_endpoint_id(platform::audio::Flow::Capture, "source:" + m_mic);
    }
    std::string m_mic = "tulmo_test_mic";
};

class DoctorPulseServer : public DoctorServer {
  protected:
    void SetUp() override {
        std::string why;
        daemon = PulseDaemon::start(&why);
        if (!daemon) GTEST_SKIP() << why;
        m_mic = daemon->devices().mic;
        start(daemon->server());
    }
    std::unique_ptr<PulseDaemon> daemon;
};

TEST_F(DoctorPulseServer, AnUnloadedVirtualMicrophoneIsSeenAndRepaired) {
    const std::string source(platform::kVirtualMicSourceName);
    vanish_and_repair([&] { unload_virtual_mic(); }, default_mic());
    // The source alone, remapped over another device's monitor.
    vanish_and_repair(
        [&] {
            for (const std::string& m : modules_naming(pactl({"list", "short", "modules"}), source))
                pactl({"unload-module", m});
            pactl({"load-module", "module-remap-source", "source_name=" + source,
                   "master=" + daemon->devices().speakers + ".monitor"});
        },
        platform::virtual_mic_source_id());
}

// PipeWire's PulseAudio service, whose devices the helper's drop-in brings
// back. No session manager runs, so the private server has no microphone and
// no defaults of its own: it gets the devices of the helper's PulseAudio
// fixture (a source remapped over a null sink's monitor) and the test sets
// the defaults as a session manager does, in PipeWire's "default" metadata.
// The fix then has a device to name, as on PulseAudio.
class DoctorPipeWireServer : public DoctorServer {
  protected:
    void SetUp() override {
        const fs::path conf = core.root() / "xdg-config" / "pipewire" / "pipewire.conf.d";
        fs::create_directories(conf);
        std::ofstream(conf / "default-metadata.conf")
            << "context.objects = [\n"
               "    { factory = metadata args = { metadata.name = default } }\n"
               "]\n";
        std::string why;
        daemon = helper::testing::PipeWireDaemon::start(&why, core.root() / "xdg-config");
        if (!daemon) GTEST_SKIP() << why;
        const std::vector<std::vector<std::string>> fixture = {
            {"load-module", "module-null-sink", "sink_name=tulmo_test_speakers"},
            {"load-module", "module-null-sink", "sink_name=tulmo_test_mic_feed"},
            {"load-module", "module-remap-source", "source_name=tulmo_test_mic",
             "master=tulmo_test_mic_feed.monitor"},
        };
        for (const auto& args : fixture) {
            const auto run = pactl_on(daemon->server(), args);
            ASSERT_TRUE(run.ok()) << args[0] << " " << args[1];
        }
        const std::string runtime = "XDG_RUNTIME_DIR=" + daemon->runtime_dir().string();
        for (const auto& [key, name] : {std::pair{"default.audio.sink", "tulmo_test_speakers"},
                                        std::pair{"default.audio.source", "tulmo_test_mic"}}) {
            const auto run = PulseDaemon::run(
                {"pw-metadata", "-n", "default", "0", key,
                 std::string("{ \"name\": \"") + name + "\" }", "Spa:String:JSON"},
                {runtime, "PIPEWIRE_RUNTIME_DIR=" + daemon->runtime_dir().string()}, 10000);
            ASSERT_TRUE(run.ok()) << key;
        }
        ASSERT_NE(pactl_on(daemon->server(), {"info"}).out.find("Default Source: tulmo_test_mic"),
                  std::string::npos);
        start(daemon->server());
    }
    std::unique_ptr<helper::testing::PipeWireDaemon> daemon;
};

TEST_F(DoctorPipeWireServer, AnUnloadedVirtualMicrophoneIsSeenAndRepaired) {
    vanish_and_repair([&] { unload_virtual_mic(); }, default_mic());
}

TEST_F(DoctorPulseServer, FiltersOnTheVirtualMicrophone) {
    struct Case {
        std::string args;
        const char* variant;
        const char* fx;
    };
    const std::string speakers = daemon->devices().speakers;
    const std::vector<Case> cases = {
        {"", "ok", "-"},
        {"source_master=tulmo_mic sink_master=" + speakers + " aec_method=webrtc", "suppress",
         "AEC,AGC,NS"},
        {"source_master=tulmo_mic_sink.monitor sink_master=" + speakers +
             " aec_method=speex aec_args=\"agc=0\"",
         "suppress", "AEC,NS"},
        // Before the mix: the real microphone's canceller is not ours.
        {"source_master=" + daemon->devices().mic + " sink_master=" + speakers +
             " aec_method=webrtc",
         "ok", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string module;
        if (!c.args.empty()) {
            std::vector<std::string> args = {"load-module", "module-echo-cancel"};
            std::istringstream words(c.args);
            for (std::string w; words >> w;) args.push_back(w);
            auto run = daemon->pactl(args);
            ASSERT_TRUE(run.ok()) << "module-echo-cancel did not load";
            module = run.out.substr(0, run.out.find('\n'));
        }
        const Json r = until("comms_fx", c.variant);
        const Json* fx = find(r, "comms_fx");
        ASSERT_NE(fx, nullptr) << r.dump();
        EXPECT_EQ((*fx)["variant"], c.variant) << fx->dump();
        EXPECT_EQ((*fx)["level"], std::string_view(c.variant) == "ok" ? "ok" : "info");
        EXPECT_EQ((*fx)["vars"], (Json{{"fx", c.fx}}));
        EXPECT_TRUE((*fx)["fix"].is_null());
        if (!module.empty()) pactl({"unload-module", module});
    }
}

TEST_F(DoctorPulseServer, RoleRulesThatDuckTulmo) {
    struct Case {
        std::vector<std::string> load;
        const char* variant;
        Json vars;
    };
    const std::vector<Case> cases = {
        {{}, "ok", Json::object()},
        // Stock rules act on music and video: Tulmo's streams have no role.
        {{"module-role-cork"}, "ok", Json::object()},
        {{"module-role-ducking"}, "ok", Json::object()},
        {{"module-role-ducking", "trigger_roles=phone", "ducking_roles=any", "volume=30%"},
         "on",
         Json{{"mode", "module-role-ducking volume=30%"}}},
        {{"module-role-cork", "cork_roles=music,no_role"},
         "on",
         Json{{"mode", "module-role-cork"}}},
    };
    for (const Case& c : cases) {
        std::string module;
        if (!c.load.empty()) {
            std::vector<std::string> args = {"load-module"};
            args.insert(args.end(), c.load.begin(), c.load.end());
            module = pactl(args);
            module = module.substr(0, module.find('\n'));
        }
        SCOPED_TRACE(c.load.empty() ? "nothing" : c.load.front());
        const Json r = until("ducking", c.variant);
        const Json* d = find(r, "ducking");
        ASSERT_NE(d, nullptr) << r.dump();
        EXPECT_EQ((*d)["variant"], c.variant) << d->dump();
        EXPECT_EQ((*d)["vars"], c.vars);
        if (std::string_view(c.variant) == "on") {
            EXPECT_EQ((*d)["level"], "info");
            EXPECT_EQ((*d)["fix"], (Json{{"kind", "core"}, {"action", "ducking_off"}}));
            // The rule is the user's server set-up: the core never changes it.
            auto reply = client->call_json("health.fix", R"({"action":"ducking_off"})");
            ASSERT_TRUE(reply);
            EXPECT_EQ((*reply)["error"]["message"],
                      "bu düzeltmenin bu sistemde karşılığı yok: ducking_off");
            EXPECT_NE(pactl({"list", "short", "modules"}).find(c.load.front()), std::string::npos);
        } else {
            EXPECT_EQ((*d)["level"], "ok");
        }
        if (!module.empty()) pactl({"unload-module", module});
    }
}

}  // namespace
}  // namespace tulmo::e2e
