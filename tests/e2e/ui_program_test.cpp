// tulmo-ui as a program: its test bridge against a real core, its single
// instance and signals, deep links, starting and recovering the core.

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "base/json.h"
#include "base/json_write.h"
#include "platform/audio/process_table.h"
#include "platform/local_socket.h"
#include "platform/named_event.h"
#include "platform/named_lock.h"
#include "platform/process.h"

#include "support/core_process.h"
#include "support/rpc_client.h"

#ifdef TULMO_UI_BIN_DIR

namespace tulmo::e2e {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kUiBin = fs::path(TULMO_UI_BIN_DIR) / "tulmo-ui";
const fs::path kUiNoHooks = fs::path(TULMO_UI_BIN_DIR) / "tulmo-ui-nohooks";

// The folders of one test (those of a CoreProcess, which the UI's own core
// start uses too), as the environment of a UI.
std::vector<std::string> ui_env(const CoreProcess& core,
                                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "TULMO_DATA_DIR=" + core.data_dir().string(),
        "TULMO_PIPE=" + core.pipe_path().string(),
        "XDG_RUNTIME_DIR=" + core.runtime_dir().string(),
        "TMPDIR=" + core.temp_dir().string(),
        "HOME=" + (core.root() / "home").string(),
        "XDG_CONFIG_HOME=" + (core.root() / "xdg-config").string(),
        "XDG_DATA_HOME=" + (core.root() / "xdg-data").string(),
        "TULMO_TOOLS_DIR=" + (core.root() / "tools").string(),
        "TULMO_AUDIO_BACKEND=virtual",
        std::string("TULMO_CORE_EXE=") + TULMO_CORE_BIN,
    };
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Reads one line of a pipe within `timeout_ms`.
std::optional<std::string> read_line(int fd, int timeout_ms) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return std::nullopt;
}

bool wait_until(const std::function<bool()>& f, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return f();
}

// Stops whatever core listens on the test's socket (one the UI started).
void stop_core(const CoreProcess& core) {
    if (auto c = RpcClient::connect(core.pipe_path(), 1000)) {
        (void)c->call("core.shutdown", "null");
        (void)c->wait_closed(5000);
    }
}

// The tulmo-core processes whose environment names the test's socket: the
// ones started for it (the UIs have the same environment, and stay).
std::vector<pid_t> cores_for(const CoreProcess& core) {
    const std::string wanted = "TULMO_PIPE=" + core.pipe_path().string();
    std::vector<pid_t> out;
    auto procs = platform::audio::read_process_table();
    if (!procs) return out;
    for (const auto& p : *procs) {
        if (p.exe_name != "tulmo-core") continue;
        std::ifstream in(fmt::format("/proc/{}/environ", p.pid), std::ios::binary);
        for (std::string var; std::getline(in, var, '\0');) {
            if (var == wanted) {
                out.push_back(static_cast<pid_t>(p.pid));
                break;
            }
        }
    }
    return out;
}

// Stops the core on the test's socket, then kills whatever core the UI
// started for it that never got as far as listening (a UI dropped right
// after it started one): left alive, such a core outlives the test and holds
// its output open.
void stop_cores(const CoreProcess& core) {
    stop_core(core);
    // A start the UI had begun just before it was killed becomes a core a
    // moment later: done once none has been seen for a second.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    auto quiet_since = Clock::now();
    while (Clock::now() - quiet_since < std::chrono::seconds(1) && Clock::now() < deadline) {
        const auto found = cores_for(core);
        for (pid_t pid : found) (void)::kill(pid, SIGKILL);
        if (!found.empty()) quiet_since = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool core_answers(const CoreProcess& core) {
    auto c = RpcClient::connect(core.pipe_path(), 500);
    if (!c) return false;
    auto r = c->call_json("ping", "null", 2000);
    return r && r->contains("result");
}

// One tulmo-ui; killed when dropped, along with the core it started.
class Ui {
  public:
    Ui(const CoreProcess& core, std::vector<std::string> args,
       const std::vector<std::string>& extra_env = {}, const fs::path& program = kUiBin)
        : m_core(core) {
        platform::SpawnOptions o;
        o.argv = {program.string()};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env = ui_env(core, extra_env);
        o.stdin_mode = platform::StdioMode::null;
        o.stdout_mode = platform::StdioMode::capture;
        auto p = platform::spawn_process(o);
        EXPECT_TRUE(p) << (p ? "" : p.error().text());
        if (p) {
            m_proc = std::move(*p);
            m_stdout = m_proc.take_stdout();
        }
    }
    ~Ui() {
        if (m_proc.valid()) {
            (void)m_proc.kill();
            (void)m_proc.wait_for(5000);
        }
        // Only now: a live UI would start the core again.
        stop_cores(m_core);
    }

    // The bridge's address line.
    bool read_bridge(int timeout_ms = 10'000) {
        auto line = read_line(m_stdout.get(), timeout_ms);
        if (!line) return false;
        const auto colon = line->rfind(':');
        const auto slash = line->find('/', colon);
        m_port = std::stoi(line->substr(colon + 1, slash - colon - 1));
        m_token = line->substr(line->find("#t=") + 3);
        return m_token.size() == 64;
    }
    std::optional<int> wait_exit(int timeout_ms) {
        auto r = m_proc.wait_for(timeout_ms);
        return r ? *r : std::nullopt;
    }
    platform::Process& process() { return m_proc; }
    int stdout_fd() const { return m_stdout.get(); }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", m_port);
        c.set_read_timeout(20, 0);
        return c;
    }
    httplib::Headers auth() const { return {{"X-Tulmo-Token", m_token}}; }
    base::Json invoke(const std::string& cmd, const base::Json& args = nullptr) {
        auto c = client();
        base::Json body{{"label", "main"}, {"cmd", cmd}, {"args", args}};
        auto res = c.Post("/invoke", auth(), base::json_to_text(body), "application/json");
        if (!res || res->status != 200) return nullptr;
        return base::parse_json(res->body).value_or(nullptr);
    }
    base::Json rpc(const std::string& method, const base::Json& params = nullptr) {
        return invoke("rpc", {{"method", method}, {"params", params}});
    }
    int port() const { return m_port; }

  private:
    const CoreProcess& m_core;
    platform::Process m_proc;
    platform::UniqueFd m_stdout;
    int m_port = 0;
    std::string m_token;
};

// The events of one page's stream, collected on a thread.
class EventStream {
  public:
    explicit EventStream(const Ui& ui) : m_ui(ui) {
        m_thread = std::thread([this] {
            auto c = m_ui.client();
            c.set_read_timeout(60, 0);
            c.Get("/events?label=main", m_ui.auth(), [this](const char* data, size_t n) {
                std::lock_guard lock(m_mutex);
                m_buffer.append(data, n);
                std::size_t end;
                while ((end = m_buffer.find("\n\n")) != std::string::npos) {
                    std::string chunk = m_buffer.substr(0, end);
                    m_buffer.erase(0, end + 2);
                    if (chunk.starts_with("data: ")) {
                        if (auto v = base::parse_json(chunk.substr(6))) m_events.push_back(*v);
                    }
                }
                return !m_stop;
            });
        });
    }
    ~EventStream() {
        m_stop = true;
        m_thread.join();
    }
    // The first core-event payload after `from` that `pred` accepts.
    std::optional<base::Json> wait(const std::function<bool(const base::Json&)>& pred,
                                   int timeout_ms = 15'000) {
        std::optional<base::Json> found;
        wait_until(
            [&] {
                std::lock_guard lock(m_mutex);
                for (const auto& e : m_events) {
                    if (e["event"] == "core-event" && pred(e["payload"])) {
                        found = e["payload"];
                        return true;
                    }
                }
                return false;
            },
            timeout_ms);
        return found;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

  private:
    const Ui& m_ui;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_buffer;
    std::vector<base::Json> m_events;
};

bool is_type(const base::Json& p, const char* type) {
    return p.is_object() && p.contains("type") && p["type"] == type;
}

}  // namespace

TEST(UiProgram, BridgeAgainstTheRealCore) {
    CoreProcess core;
    Ui ui(core, {"--test-bridge"});
    ASSERT_TRUE(ui.read_bridge());
    EventStream events(ui);
    // The UI brings the core up itself, in its own session, within 8 s.
    ASSERT_TRUE(wait_until([&] { return core_answers(core); }, 10'000));
    EXPECT_EQ(ui.rpc("ping"),
              base::parse_json(R"({"ok":true,"value":{"version":"0.0.108"}})").value());
    auto missing = ui.rpc("play", {{"id", 999999}});
    EXPECT_EQ(missing["ok"], false);
    EXPECT_EQ(missing["error"]["code"], 1);
    EXPECT_EQ(missing["error"]["message"], "ses bulunamadı: #999999");

    auto clip = ui.invoke("test_clip_path");
    ASSERT_EQ(clip["ok"], true) << clip.dump();
    ASSERT_TRUE(fs::path(clip["value"].get<std::string>()).is_absolute());

    // A sound started over the socket reaches the page with the same payload
    // a direct subscriber gets.
    auto direct = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(direct);
    ASSERT_TRUE(direct->send_line(R"({"jsonrpc":"2.0","id":1,"method":"events.subscribe"})"));
    ASSERT_TRUE(direct->read_json());
    ASSERT_TRUE(events.wait([](const base::Json& p) { return is_type(p, "resync"); }));
    auto other = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(other);
    auto played =
        other->call_json("play_file", base::json_to_text(base::Json{{"path", clip["value"]}}));
    ASSERT_TRUE(played);
    ASSERT_TRUE((*played)["result"].contains("voice")) << played->dump();
    std::optional<base::Json> direct_started;
    for (int i = 0; i < 50 && !direct_started; ++i) {
        auto line = direct->read_json(5000);
        ASSERT_TRUE(line);
        if (is_type((*line)["params"], "voice_started")) direct_started = (*line)["params"];
    }
    ASSERT_TRUE(direct_started);
    auto relayed = events.wait([](const base::Json& p) { return is_type(p, "voice_started"); });
    ASSERT_TRUE(relayed);
    EXPECT_EQ(*relayed, *direct_started);

    // The core lives in a session of its own and outlives the UI.
    auto peer = platform::peer_credentials(direct->fd());
    ASSERT_TRUE(peer);
    std::ifstream stat(fmt::format("/proc/{}/stat", peer->pid));
    std::string stat_text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command's closing parenthesis: state ppid pgrp session.
    std::istringstream fields(stat_text.substr(stat_text.rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    fields >> state >> ppid >> pgrp >> session;
    EXPECT_EQ(session, peer->pid);
    (void)ui.process().kill();
    (void)ui.wait_exit(5000);
    EXPECT_TRUE(core_answers(core));
}

TEST(UiProgram, SecondStartSignalsShowAndKeepsItsDeepLink) {
    CoreProcess core;
    ASSERT_TRUE(core.start());
    // Ready first, or the UI would start a core of its own beside it.
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    Ui first(core, {"--test-bridge"});
    ASSERT_TRUE(first.read_bridge());
    {
        Ui second(core, {"tulmo://pack/AbCdEfGhIjKl"});
        EXPECT_EQ(second.wait_exit(10'000), 0);
    }
    EXPECT_TRUE(wait_until(
        [&] {
            auto s = first.client().Get("/test/shown", first.auth());
            return s && base::parse_json(s->body).value_or(nullptr)["count"] == 1;
        },
        3000));
    EXPECT_EQ(first.invoke("take_pending_link")["value"], "tulmo://pack/AbCdEfGhIjKl");
    for (const char* bad : {"tulmo://pack/../x", "tulmo://x"}) {
        Ui second(core, {bad});
        EXPECT_EQ(second.wait_exit(10'000), 0);
        EXPECT_FALSE(core.data_file_exists("pending-link.txt")) << bad;
    }
    EXPECT_TRUE(first.invoke("take_pending_link")["value"].is_null());
}

TEST(UiProgram, ShowEventExistsWheneverTheLockIsHeld) {
    CoreProcess core;
    ASSERT_TRUE(core.start());
    // Ready first, or the UI would start a core of its own beside it.
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    Ui ui(core, {"--test-bridge"});
    // Sample the two names from outside while the UI starts.
    const auto runtime = core.runtime_dir() / "tulmo";
    bool saw_lock = false;
    int samples = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(runtime, ec)) {
            const auto name = entry.path().filename().string();
            if (!name.starts_with("Tulmo.UI.") || !name.ends_with(".lock")) continue;
            auto held = platform::NamedLock::is_held_path(entry.path());
            if (held && *held) {
                if (!saw_lock) deadline = Clock::now() + std::chrono::milliseconds(1500);
                saw_lock = true;
                ++samples;
                const auto suffix = name.substr(9, name.size() - 9 - 5);
                auto show =
                    platform::NamedEvent::open_path(runtime / ("Tulmo.Show." + suffix + ".event"));
                ASSERT_TRUE(show);
                EXPECT_TRUE(show->has_value()) << "lock held without a Show event";
            }
        }
    }
    EXPECT_TRUE(saw_lock);
    EXPECT_GT(samples, 1);
}

TEST(UiProgram, QuitEventEndsTheUi) {
    CoreProcess core;
    ASSERT_TRUE(core.start());
    // Ready first, or the UI would start a core of its own beside it.
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    Ui ui(core, {"--test-bridge"});
    ASSERT_TRUE(ui.read_bridge());
    const auto runtime = core.runtime_dir() / "tulmo";
    std::optional<fs::path> quit_path;
    for (const auto& entry : fs::directory_iterator(runtime)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("Tulmo.Quit.") && name.ends_with(".event")) quit_path = entry.path();
    }
    ASSERT_TRUE(quit_path);
    // As the core's signal_ui_quit does: create or open, set, close.
    {
        auto quit =
            platform::NamedEvent::create_path(*quit_path, platform::EventReset::manual, false);
        ASSERT_TRUE(quit);
        quit->set();
    }
    EXPECT_EQ(ui.wait_exit(10'000), 0);
}

TEST(UiProgram, OverlayModeEndsWithoutADisplayAndStartsNoCore) {
    CoreProcess core;
    Ui ui(core, {"--overlay"});
    EXPECT_EQ(ui.wait_exit(10'000), 1);
    EXPECT_FALSE(core_answers(core));
}

TEST(UiProgram, WithoutHooksTheBridgeSwitchIsRefused) {
    CoreProcess core;
    Ui ui(core, {"--test-bridge"}, {}, kUiNoHooks);
    EXPECT_EQ(ui.wait_exit(10'000), 2);
    EXPECT_FALSE(read_line(ui.stdout_fd(), 200));
    // It started no core either, and left no lock behind.
    EXPECT_FALSE(core_answers(core));
}

TEST(UiProgram, RelayRecoversWhenTheCoreComesBack) {
    CoreProcess core;
    const auto allow = core.root() / "allow-core";
    const auto script = core.root() / "core.sh";
    std::ofstream(script) << "#!/bin/sh\n[ -e '" << allow.string() << "' ] || exit 1\nexec '"
                          << TULMO_CORE_BIN << "' \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(allow) << "";
    Ui ui(core, {"--test-bridge"}, {"TULMO_CORE_EXE=" + script.string()});
    ASSERT_TRUE(ui.read_bridge());
    EventStream events(ui);
    ASSERT_TRUE(wait_until([&] { return core_answers(core); }, 10'000));
    ASSERT_TRUE(events.wait([](const base::Json& p) { return is_type(p, "resync"); }));

    // Kill the core while it may not come back.
    fs::remove(allow);
    auto c = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(c);
    auto fd_peer = platform::peer_credentials(c->fd());
    ASSERT_TRUE(fd_peer);
    ASSERT_EQ(::kill(fd_peer->pid, SIGKILL), 0);
    ASSERT_TRUE(wait_until([&] { return !core_answers(core); }, 5000));
    events.clear();
    auto down = ui.rpc("ping");
    EXPECT_EQ(down["ok"], false);
    EXPECT_TRUE(down["error"].is_string()) << down.dump();

    std::ofstream(allow) << "";
    ASSERT_TRUE(events.wait([](const base::Json& p) { return is_type(p, "resync"); }, 25'000));
    EXPECT_EQ(ui.rpc("ping")["ok"], true);
}

// The component commands find tulmo-helper beside the program: a copy of
// tulmo-ui in a folder without it has only the scripts' not-found outcome.
TEST(UiProgram, ComponentCommandsLookBesideTheProgram) {
    CoreProcess core;
    {
        Ui ui(core, {"--test-bridge"});
        ASSERT_TRUE(ui.read_bridge());
        auto status = ui.invoke("helper_status");
        ASSERT_EQ(status["ok"], true) << status.dump();
        EXPECT_EQ(status["value"]["version"], "0.0.108") << status.dump();
    }
    const fs::path alone = core.root() / "alone";
    fs::create_directories(alone);
    fs::copy_file(kUiBin, alone / "tulmo-ui");
    Ui ui(core, {"--test-bridge"}, {}, alone / "tulmo-ui");
    ASSERT_TRUE(ui.read_bridge());
    EXPECT_EQ(
        ui.invoke("install_apo", {{"deviceId", "d"}}),
        base::Json({{"ok", false},
                    {"error", "tulmo-helper bulunamadı (kurulum yardımcısı bu sürümde yok)"}}));
    EXPECT_EQ(
        ui.invoke("uninstall_apo", base::Json::object()),
        base::Json({{"ok", false},
                    {"error", "tulmo-helper bulunamadı (kurulum yardımcısı bu sürümde yok)"}}));
    EXPECT_EQ(ui.invoke("helper_status", base::Json::object()),
              base::Json({{"ok", true}, {"value", nullptr}}));
}

}  // namespace tulmo::e2e

#endif  // TULMO_UI_BIN_DIR
