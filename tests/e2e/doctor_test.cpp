// The doctor over the pipe of a real core on the virtual audio backend: the
// report's shape and its Linux findings, the repairs, the monitor's history
// and events, and the bounds on a hung tulmo-helper.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/json.h"
#include "platform/blake3.h"
#include "platform/registry.h"

#include "support/controller_core.h"
#include "support/core_process.h"
#include "support/rpc_client.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

// Drives a real core whose surroundings are all made up: a JSON file describes the audio devices,
// a folder stands in for the registry and a shell script plays tulmo-helper. A test arranges these
// first and then calls start(), which hands the world to the core and waits for its ready line;
// after that it talks over the pipe and compares the JSON it gets. Single findings come from a
// table of worlds run by DoctorRows. The other tests follow repairs, the monitor's history and
// events, a helper that hangs, and what is reported after a crash.
constexpr std::string_view kComponentKey =
    "SOFTWARE\\Classes\\CLSID\\{439646CB-D9EB-478C-A981-2E3649A5CEDB}\\InprocServer32";

// The devices of a healthy world: the virtual microphone's source and sink,
// a real microphone and a speaker.
Json healthy_world() {
    // The ids are the handles that device() looks up. The order counts too: the voice changer test
    // erases index 2, which has to stay the "vmic" sink.
    return Json{{"devices",
                 {{{"id", "tmic"}, {"flow", "capture"}, {"name", "Tulmo Mikrofon"}},
                  {{"id", "mic"}, {"flow", "capture"}, {"name", "USB Mikrofon"}, {"default", true}},
                  {{"id", "vmic"}, {"flow", "render"}, {"name", "Tulmo Mikrofon Girişi"}},
                  {{"id", "spk"}, {"flow", "render"}, {"name", "Hoparlör"}, {"default", true}}}}};
}

// The reply's "result" (null, and a failure, without one).
Json res(RpcClient& c, std::string_view method, std::string_view params = "{}",
         int timeout_ms = kRpcWaitMs) {
    // Failures here do not end the test, so the caller goes on with a null value and its own
    // expectations add the detail.
    auto reply = c.call_json(method, params, timeout_ms);
    EXPECT_TRUE(reply) << method << ": " << (reply ? "" : reply.error().text());
    if (!reply) return Json();
    EXPECT_TRUE(reply->contains("result")) << method << ": " << reply->dump();
    return reply->value("result", Json());
}

// The type of an event (empty for none).
std::string type_of(const Json& ev) { return ev.is_object() ? ev.value("type", "") : ""; }

// Returns a reference into `world`, so device(w, "mic")["muted"] = true edits the world in place.
// Use it before adding or erasing devices, which can move the entries.
Json& device(Json& world, std::string_view id) {
    for (auto& d : world["devices"]) {
        if (d["id"] == id) return d;
    }
    // A mistyped id fails the test instead of quietly leaving the world healthy.
    throw std::runtime_error("no device");
}

// The members are public because the set-up functions in the table of worlds are plain lambdas
// that take a Doctor& and call them from outside. SetUp does not start the core, which leaves each
// test free to change the environment, the registry and the helper first.
class Doctor : public ::testing::Test {
  public:
    void SetUp() override {
        registry = core.root() / "registry";
        core.set_env("TULMO_REGISTRY_DIR", registry.string());
        core.set_env("TULMO_AUDIO_BACKEND", "virtual");
        // The monitor's passes only where a test asks for them.
        core.set_env("TULMO_TEST_HEALTH_FIRST_MS", "600000");
        helper_pid_file = core.root() / "helper.pid";
        helper_runs_file = core.root() / "helper.runs";
        // The default helper answers true to both questions. The "nothing registered" row gets its
        // "clsid" and "dll" values from here.
        write_helper(R"(echo '{"dll_installed":true,"clsid_registered":true}')");
    }
    void TearDown() override {
        // The shutdown tests end the core themselves, so there may be nothing left to stop.
        if (core.running()) {
            (void)core.signal(SIGINT);
            (void)core.wait_exit();
        }
    }

    // A fake tulmo-helper: records its pid and counts its runs, then `body`.
    void write_helper(const std::string& body) {
        // Each call overwrites the same script, so the last body written before the run is the one
        // used. A body that starts with exec keeps the shell's process, so the recorded pid is
        // then that of the long-running sleep.
        const fs::path path = core.root() / "fake-helper";
        std::ofstream(path) << "#!/bin/sh\necho $$ > '" << helper_pid_file.string()
                            << "'\necho x >> '" << helper_runs_file.string() << "'\n"
                            << body << "\n";
        // The script is started as a program and needs the execute bit. The stream above was a
        // temporary, so the file is already closed here.
        fs::permissions(path, fs::perms::owner_all);
        core.set_env("TULMO_TEST_HELPER_PROGRAM", path.string());
    }
    // The component file with its digest file, registered.
    void install_component(const std::string& digest = "") {
        component = core.root() / "libtulmo_mic.so";
        // The temporary stream closes at the end of this statement, so the hash below reads the
        // complete file.
        std::ofstream(component) << "component bytes";
        auto hash = platform::hash_file_blake3(component);
        ASSERT_TRUE(hash);
        // With no argument the true hash is written and the component matches. The table passes 64
        // times 'a' to get a digest that cannot match.
        std::ofstream(component.string() + ".blake3") << (digest.empty() ? *hash : digest) << "\n";
        register_path(component.string());
    }
    void register_path(const std::string& path) {
        platform::Registry reg(registry);
        // The empty name is the key's default value. A second call replaces the first path, which
        // lets a row point the registration elsewhere after install_component().
        ASSERT_TRUE(reg.set(platform::RegHive::LocalMachine, kComponentKey, "",
                            platform::RegValue::sz(path)));
    }
    // Everything the core is to find must be in place before this call, since the environment is
    // passed on when the process starts.
    void start(const Json& world) {
        const fs::path config = core.root() / "audio.json";
        std::ofstream(config) << world.dump();
        core.set_env("TULMO_AUDIO_VIRTUAL_CONFIG", config.string());
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    }
    // Each call opens a connection of its own. Without one there is no client to return, so the
    // whole test program is aborted.
    RpcClient client() {
        auto c = RpcClient::connect(core.pipe_path());
        if (!c) {
            ADD_FAILURE() << c.error().text();
            std::abort();
        }
        return std::move(*c);
    }
    // One pass, waiting until the route has settled (a live route, or the
    // route's finding when `live` is false).
    Json check(bool live = true) {
        // Sleeps at most 50 times 100 ms, or 5 s. If the route never goes live, the last report is
        // returned all the same and the caller's expectations decide. With `live` false the first
        // report is returned at once.
        RpcClient c = client();
        Json r;
        for (int i = 0; i < 50; ++i) {
            r = res(c, "health.check");
            if (!live || route_state(c) == "live") break;
            std::this_thread::sleep_for(100ms);
        }
        return r;
    }
    static std::string route_state(RpcClient& c) {
        const Json s = res(c, "status");
        return s.value("mic", "");
    }
    // The pointer leads into `report`, so the caller must keep the report in a variable for as
    // long as it uses the finding.
    static const Json* find(const Json& report, std::string_view id) {
        for (const auto& c : report["checks"]) {
            if (c["id"] == id) return &c;
        }
        return nullptr;
    }
    // Keeps the report's order, which the shape test compares as well.
    static std::vector<std::string> ids(const Json& report) {
        std::vector<std::string> out;
        for (const auto& c : report["checks"]) out.push_back(c["id"].get<std::string>());
        return out;
    }
    // Each run of the fake helper appends one line. A file that does not exist yet reads as zero
    // runs.
    int helper_runs() const {
        std::ifstream in(helper_runs_file);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }

    CoreProcess core;
    fs::path registry;
    fs::path component;
    fs::path helper_pid_file;
    fs::path helper_runs_file;
};

TEST_F(Doctor, HealthyWorldShape) {
    install_component();
    // Windows settings nothing here reads: the consent store and ducking.
    platform::Registry reg(registry);
    ASSERT_TRUE(reg.set(platform::RegHive::CurrentUser,
                        "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\"
                        "ConsentStore\\microphone",
                        "Value", platform::RegValue::sz("Deny")));
    ASSERT_TRUE(reg.set(platform::RegHive::CurrentUser, "Software\\Microsoft\\Multimedia\\Audio",
                        "UserDuckingPreference", platform::RegValue::from_dword(0)));
    start(healthy_world());
    const Json r = check();
    // The comparison is exact in content and order, so an extra finding, such as one drawn from
    // the two Windows settings above, fails here too.
    EXPECT_EQ(ids(r), (std::vector<std::string>{"update", "apo", "mic_route", "mic_muted",
                                                "mic_level", "speaker", "volumes", "hotkeys",
                                                "missing", "db", "disk", "audiosrv", "files"}))
        << r.dump();
    // Zero although "update" is unknown just below: an unknown answer is not counted as a problem.
    EXPECT_EQ(r["problems"], 0) << r.dump();
    // This build has no maker's service: the check for updates could not be
    // made, which is said, not read as "up to date".
    EXPECT_EQ((*find(r, "update"))["variant"], "unknown") << r.dump();
    EXPECT_EQ((*find(r, "update"))["vars"],
              (Json{{"reason", "üreticinin web hizmeti bu derlemede yapılandırılmamış"}}));
    // The percentage travels as text, not as a number.
    EXPECT_EQ((*find(r, "mic_level"))["vars"], (Json{{"pct", "100"}}));
    const Json& hk = *find(r, "hotkeys");
    EXPECT_EQ(hk["vars"], Json::object());
    EXPECT_TRUE(hk["fix"].is_null());
    EXPECT_TRUE(hk["alt"].is_null());
    for (const auto& c : r["checks"]) {
        std::vector<std::string> keys;
        for (auto it = c.begin(); it != c.end(); ++it) keys.push_back(it.key());
        // The expected keys are in alphabetical order. An entry with a key too many or too few
        // fails, even when its fix is null.
        EXPECT_EQ(keys, (std::vector<std::string>{"alt", "fix", "group", "id", "level", "variant",
                                                  "vars"}));
    }
}

// One world and the finding it must produce. The row's `setup` edits a healthy world with the
// component installed, before the core starts.
struct WorldRow {
    const char* what;
    std::function<void(Doctor&, Json&)> setup;
    const char* id;
    const char* variant;
    const char* level;
    Json vars;  // null: not compared
    bool live = true;
};

// The parameter is an index into world_rows(), not the row itself, so each test builds its own
// table.
class DoctorRows : public Doctor, public ::testing::WithParamInterface<int> {};

// Each row breaks one thing, or mutes a device that must not matter. The level row also fixes the
// rounding: 0.595 is 59.5 percent and must be shown as "60".
std::vector<WorldRow> world_rows() {
    return {
        {"route microphone muted", [](Doctor&, Json& w) { device(w, "mic")["muted"] = true; },
         "mic_muted", "muted", "error", nullptr},
        {"only the virtual microphone muted",
         [](Doctor&, Json& w) { device(w, "tmic")["muted"] = true; }, "mic_muted", "ok", "ok",
         nullptr},
        {"microphone level 0.595", [](Doctor&, Json& w) { device(w, "mic")["volume"] = 0.595; },
         "mic_level", "low", "warn", Json{{"pct", "60"}}},
        {"speaker is the virtual microphone's sink",
         [](Doctor&, Json& w) {
             // The default mark is moved, not added, so the world keeps one default speaker.
             device(w, "spk")["default"] = false;
             device(w, "vmic")["default"] = true;
         },
         "speaker", "virtual", "warn", Json{{"device", "Tulmo Mikrofon Girişi"}}},
        {"Discord records the real microphone",
         [](Doctor&, Json& w) {
             // The session and the process share pid 4242. The finding shows the program as
             // "Discord", without the ".exe".
             w["sessions"] =
                 Json::array({{{"device", "mic"}, {"pid", 4242}, {"exe", "Discord.exe"}}});
             w["processes"] = Json::array({{{"pid", 4242}, {"ppid", 1}, {"exe", "Discord.exe"}}});
         },
         "mic_route", "wrong_device", "error",
         Json{{"apps", "Discord"}, {"device", "USB Mikrofon"}, {"installed", "Tulmo Mikrofon"}}},
        {"sidecar with another digest",
         [](Doctor& d, Json&) { d.install_component(std::string(64, 'a')); }, "apo", "tampered",
         "error", nullptr},
        {"registration names a folder",
         [](Doctor& d, Json&) { d.register_path(d.core.root().string()); }, "apo", "file_missing",
         "error", nullptr},
        {"registration names a FIFO",
         [](Doctor& d, Json&) {
             const auto fifo = d.core.root() / "fifo";
             // Opening a FIFO for reading normally waits for a writer, and none exists here. The
             // row therefore also shows that the check answers without getting stuck on it.
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             d.register_path(fifo.string());
         },
         "apo", "file_missing", "error", nullptr},
        {"nothing registered", [](Doctor& d, Json&) { std::filesystem::remove_all(d.registry); },
         "apo", "not_installed", "error",
         Json{{"clsid", "true"}, {"dll", "true"}, {"stage", "never_tried"}}},
        {"sound server down", [](Doctor&, Json& w) { w["server"] = false; }, "audiosrv", "stopped",
         "error", nullptr},
        {"a helper that prints 2 MiB",
         [](Doctor& d, Json&) {
             // Takes away the registration that install_component() made, so that the check turns
             // to the helper.
             std::filesystem::remove_all(d.registry);
             // Writes 2097152 bytes, which is 2 times 1024 times 1024, and then keeps running with
             // its output open. Neither the end of the output nor an exit arrives, and the answers
             // must come out as "?".
             d.write_helper("head -c 2097152 /dev/zero; exec sleep 600");
         },
         "apo", "not_installed", "error",
         Json{{"clsid", "?"}, {"dll", "?"}, {"stage", "no_helper"}}},
    };
}

TEST_P(DoctorRows, Finding) {
    const WorldRow row = world_rows()[std::size_t(GetParam())];
    SCOPED_TRACE(row.what);
    Json world = healthy_world();
    install_component();
    // Runs after install_component(), so a row can replace or remove the healthy registration, and
    // before start(), so the core sees the result.
    row.setup(*this, world);
    start(world);
    const Json r = check(row.live);
    const Json* c = find(r, row.id);
    ASSERT_NE(c, nullptr) << r.dump();
    EXPECT_EQ((*c)["variant"], row.variant) << r.dump();
    EXPECT_EQ((*c)["level"], row.level);
    if (!row.vars.is_null()) {
        EXPECT_EQ((*c)["vars"], row.vars);
    }
    // These findings must be absent from the report in every row, not merely ok.
    for (const char* never : {"mic_privacy", "comms_fx", "ducking"}) {
        EXPECT_EQ(find(r, never), nullptr);
    }
}

// The range follows the table's size, so a new row is run without a change here.
INSTANTIATE_TEST_SUITE_P(DoctorWorld, DoctorRows, ::testing::Range(0, int(world_rows().size())));

TEST_F(Doctor, VoiceChangerWithoutTheVirtualMicrophoneSink) {
    install_component();
    Json world = healthy_world();
    world["devices"].erase(2);  // no "Tulmo Mikrofon Girişi"
    start(world);
    RpcClient c = client();
    // The full settings are read, changed in one place and sent back, so the other values stay as
    // they were.
    Json settings = res(c, "settings.get");
    settings["voice"]["enabled"] = true;
    res(c, "settings.set", settings.dump());
    Json voice;
    // The change need not show in the first report, so up to 50 are taken, 100 ms apart.
    for (int i = 0; i < 50; ++i) {
        const Json r = res(c, "health.check");
        if (const Json* v = find(r, "voice")) voice = *v;
        if (voice.value("variant", "") == "no_apo") break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(voice.value("variant", ""), "no_apo") << voice.dump();
    EXPECT_EQ(voice.value("level", ""), "error");
    // The finding is an error, yet no repair is offered with it.
    EXPECT_TRUE(voice["fix"].is_null());
}

TEST_F(Doctor, FixesOverThePipe) {
    install_component();
    start(healthy_world());
    RpcClient c = client();
    auto reply = c.call_json("health.fix", "{}");
    ASSERT_TRUE(reply);
    // The JSON-RPC code for invalid parameters: the request has no "action".
    EXPECT_EQ((*reply)["error"]["code"], -32602);
    EXPECT_EQ((*reply)["error"]["message"], "geçersiz parametre: missing field `action`");
    // Counted before the next refusal, to compare with the count after it.
    const int runs = helper_runs();
    // Action names are case-sensitive: "mic_level" is a repair, "Mic_Level" is unknown.
    reply = c.call_json("health.fix", R"({"action":"Mic_Level"})");
    EXPECT_EQ((*reply)["error"]["code"], 3);
    EXPECT_EQ((*reply)["error"]["message"], "bilinmeyen düzeltme: Mic_Level");
    EXPECT_EQ(helper_runs(), runs) << "a refused fix runs no checks";
    // A known name with nothing to do on this system gets a message of its own, different from the
    // one for an unknown name.
    reply = c.call_json("health.fix", R"({"action":"ducking_off"})");
    EXPECT_EQ((*reply)["error"]["message"],
              "bu düzeltmenin bu sistemde karşılığı yok: ducking_off");
    // A successful repair answers with a full report.
    const Json fresh = res(c, "health.fix", R"({"action":"overlay_restart"})");
    EXPECT_TRUE(fresh["checks"].is_array());
    EXPECT_TRUE(core.wait_for_log_line("^doktor: düzeltildi \\(overlay_restart\\)$"));

    // Settings: the volumes mended, one settings_changed, one log line.
    RpcClient events = client();
    // Events get a connection of their own, apart from the replies that `c` waits for.
    ASSERT_TRUE(events.send_line(R"({"jsonrpc":"2.0","id":0,"method":"events.subscribe"})"));
    // Takes the answer to the subscription off the stream, so that what follows is events.
    ASSERT_TRUE(events.read_line());
    Json settings = res(c, "settings.get");
    // Only the nearly silent volume is to be mended: 0.0005 becomes 1.0, while 0.3 is low but
    // audible and stays.
    settings["mic_volume"] = 0.0005;
    settings["speaker_volume"] = 0.3;
    res(c, "settings.set", settings.dump());
    // This event belongs to the settings.set above. It has to be read first, or it would be taken
    // for the repair's.
    EXPECT_EQ(type_of(next_event(events)), "settings_changed");
    res(c, "health.fix", R"({"action":"volumes_reset"})");
    const Json ev = next_event(events);
    EXPECT_EQ(type_of(ev), "settings_changed");
    EXPECT_DOUBLE_EQ(ev["settings"]["mic_volume"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(ev["settings"]["speaker_volume"].get<double>(), 0.3);
    EXPECT_TRUE(core.wait_for_log_line("^doktor: düzeltildi \\(volumes_reset\\)$"));
}

TEST_F(Doctor, MonitorRecordsAppearedAndResolved) {
    install_component();
    // Replaces the ten-minute wait from SetUp, so the passes come every 300 ms.
    core.set_env("TULMO_TEST_HEALTH_FIRST_MS", "300");
    core.set_env("TULMO_TEST_HEALTH_EVERY_MS", "300");
    Json world = healthy_world();
    device(world, "mic")["muted"] = true;
    start(world);
    RpcClient events = client();
    ASSERT_TRUE(events.send_line(R"({"jsonrpc":"2.0","id":0,"method":"events.subscribe"})"));
    ASSERT_TRUE(events.read_line());
    ASSERT_TRUE(core.wait_for_log_line("^doktor: sorun\\(lar\\) mic_muted\\.muted$"));
    Json ev;
    // Other events may come first, so up to 20 are read in search of a "health" one.
    for (int i = 0; i < 20 && type_of(ev) != "health"; ++i) ev = next_event(events);
    ASSERT_EQ(type_of(ev), "health");
    EXPECT_GE(ev["report"]["problems"].get<int>(), 1);
    RpcClient c = client();
    Json history = res(c, "health.history");
    // One entry although the passes go on: a finding that persists is recorded when it appears and
    // not again.
    ASSERT_EQ(history.size(), 1u) << history.dump();
    EXPECT_EQ(history[0]["kind"], "appeared");
    EXPECT_EQ(history[0]["id"], "mic_muted");
    EXPECT_EQ(history[0]["variant"], "muted");
    EXPECT_EQ(history[0]["level"], "error");
    EXPECT_GT(history[0]["at_ms"].get<std::int64_t>(), 0);
    const auto alive = core.read_data_file("alive");
    ASSERT_TRUE(alive);
    const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // The "alive" file holds a time in Unix seconds, allowed to be 5 s away from now.
    EXPECT_LE(std::abs(std::stoll(*alive) - now_s), 5);

    // The repair: the next pass finds it resolved and publishes again.
    const Json fixed = res(c, "health.fix", R"({"action":"mic_unmute"})");
    // The reply to the repair already shows the new state, before the monitor's next pass is
    // awaited.
    EXPECT_EQ((*find(fixed, "mic_muted"))["variant"], "ok");
    // Cleared because it still holds the first "health" event, which would end the loop below at
    // once.
    ev = Json();
    for (int i = 0; i < 20 && type_of(ev) != "health"; ++i) ev = next_event(events);
    ASSERT_EQ(type_of(ev), "health");
    history = res(c, "health.history");
    ASSERT_EQ(history.size(), 2u) << history.dump();
    // The newest entry comes first, so "resolved" is at index 0.
    EXPECT_EQ(history[0]["kind"], "resolved");
    EXPECT_EQ(history[0]["level"], "ok");
    // Nothing changes from here: no further "health" event.
    for (int i = 0; i < 3; ++i) {
        // Three waits of 400 ms make 1.2 s, time enough for several passes at 300 ms.
        const Json next = next_event(events, 400);
        EXPECT_NE(type_of(next), "health") << next.dump();
    }
}

TEST_F(Doctor, AHungHelperIsBoundedAndLoggedOnce) {
    write_helper("exec sleep 600");
    start(healthy_world());  // nothing registered: "apo" asks the helper
    const auto t0 = std::chrono::steady_clock::now();
    Json a, b;
    // A second check runs at the same time over its own connection. Both must end within 12 s,
    // which leaves room for one helper limit of 10 s but not for two in a row.
    std::thread other([&] {
        RpcClient c2 = client();
        b = res(c2, "health.check", "{}", 20'000);
    });
    RpcClient c = client();
    auto reply = c.call_json("health.check", "{}", 20'000);
    // Joined before any assertion that could return: leaving the scope with a joinable thread
    // would end the program. It also makes `b` ready to read.
    other.join();
    ASSERT_TRUE(reply);
    a = (*reply)["result"];
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 12s);
    for (const Json* r : {&a, &b}) {
        const Json* apo = find(*r, "apo");
        ASSERT_NE(apo, nullptr) << r->dump();
        EXPECT_EQ((*apo)["variant"], "not_installed");
        EXPECT_EQ((*apo)["vars"]["stage"], "no_helper");
    }
    std::ifstream in(helper_pid_file);
    pid_t helper = 0;
    ASSERT_TRUE(in >> helper);
    // Signal 0 delivers nothing and only asks whether the process exists. A process that has ended
    // but was not yet waited for would still count, so this also shows it was collected.
    EXPECT_NE(::kill(helper, 0), 0) << "the helper was killed";
    int lines = 0;
    for (const auto& l : core.stderr_lines()) {
        lines += CoreProcess::text_of(l) ==
                 "doktor: tulmo-helper status 10 sn içinde bitmedi, durduruldu";
    }
    // Two checks met the hang, but it is logged once.
    EXPECT_EQ(lines, 1);
}

TEST_F(Doctor, ShutdownDuringAHungHelperRunIsPrompt) {
    write_helper("exec sleep 600");
    // The monitor starts its first pass at once, so it can be in the helper as well as the
    // requested check.
    core.set_env("TULMO_TEST_HEALTH_FIRST_MS", "0");
    start(healthy_world());
    RpcClient c = client();
    // Sent without waiting for the reply, because the core is to be stopped while the check is
    // still running.
    ASSERT_TRUE(c.send_line(R"({"jsonrpc":"2.0","id":1,"method":"health.check"})"));
    for (int i = 0; i < 50 && !fs::exists(helper_pid_file); ++i) std::this_thread::sleep_for(50ms);
    // The shell creates the pid file before echo fills it, so its existence alone does not mean
    // the number is there.
    std::this_thread::sleep_for(300ms);
    std::ifstream in(helper_pid_file);
    pid_t helper = 0;
    ASSERT_TRUE(in >> helper);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(core.signal(SIGTERM));
    // The wait allows 5 s, but the limit checked below is 1.5 s, far less than the 10 s the helper
    // would be given.
    EXPECT_TRUE(core.wait_exit(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    // Allows up to 2 s, 40 times 50 ms, for the helper to disappear after the core has gone.
    for (int i = 0; i < 40 && ::kill(helper, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_NE(::kill(helper, 0), 0) << "no helper is left";
}

TEST_F(Doctor, QuitDuringTheFirstWaitMakesNoPass) {
    core.unset_env("TULMO_TEST_HEALTH_FIRST_MS");  // the real 10 s
    start(healthy_world());
    // Leaves the core settled in its first wait, with most of the 10 s still to go, so a prompt
    // exit means the wait was cut short.
    std::this_thread::sleep_for(300ms);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(core.signal(SIGTERM));
    EXPECT_TRUE(core.wait_exit(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    // The monitor test finds this file after a pass, so its absence shows that none was made.
    EXPECT_FALSE(core.data_file_exists("alive")) << "no pass ran";
    for (const auto& l : core.stderr_lines()) {
        EXPECT_EQ(CoreProcess::text_of(l).find("tulmo-health"), std::string::npos) << l;
    }
}

TEST_F(Doctor, CrashOfThePreviousRun) {
#ifndef TULMO_TEST_HOOKS
    GTEST_SKIP() << "needs TULMO_TEST_HOOKS";
#endif
    install_component();
    core.set_env("TULMO_TEST_PANIC_THREAD", "tulmo-test-panic");
    start(healthy_world());
    ASSERT_TRUE(core.wait_for_data_file("last-panic.txt"));
    // Cannot be caught, so the run ends without an orderly shutdown, leaving the panic text
    // already on disk.
    ASSERT_TRUE(core.signal(SIGKILL));
    core.wait_exit();
    // Has to come before the restart, or the second run would panic as well.
    core.unset_env("TULMO_TEST_PANIC_THREAD");
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    // The crash finding does not depend on the audio route, so there is no wait for it to go live.
    Json r = check(false);
    const Json* crash = find(r, "crash");
    ASSERT_NE(crash, nullptr) << r.dump();
    EXPECT_EQ((*crash)["variant"], "panic");
    EXPECT_EQ((*crash)["level"], "info");
    EXPECT_EQ((*crash)["fix"]["kind"], "report");
    const std::string detail = (*crash)["vars"]["detail"].get<std::string>();
    // The build's relative source path carries nothing private and stays.
    EXPECT_TRUE(detail.starts_with("PANİK [tulmo-test-panic] ")) << detail;
    // Only the start and the end are compared, because the source position between them changes
    // with the code.
    EXPECT_TRUE(detail.ends_with("test kancası: istenen panik")) << detail;

    // A kill alone: no panic text.
    ASSERT_TRUE(core.signal(SIGKILL));
    core.wait_exit();
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    r = check(false);
    crash = find(r, "crash");
    ASSERT_NE(crash, nullptr) << r.dump();
    // The second run was killed without a panic, so the text of the first must not be reported
    // again.
    EXPECT_EQ((*crash)["variant"], "last_time");
}

}  // namespace
}  // namespace tulmo::e2e
