// The overlay process as the settings wish it, from outside: a copy of the
// core in a folder of its own with a stand-in tulmo-ui beside it that records
// its process id and sleeps; and the real tulmo-ui, whose overlay mode ends at
// once without a display.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/input/global_hotkey.h"
#include "platform/input/testing/desktop_session.h"

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;

constexpr const char* kStandIn = R"SH(#!/bin/sh
echo "$@" > "$(dirname "$0")/rec.$$"
exec sleep 600
)SH";

bool pid_alive(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stat.empty()) return false;
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) != "Z";
}

class OverlayCore {
  public:
    // `ui`: the program put beside the core copy as tulmo-ui (the stand-in
    // when empty).
    explicit OverlayCore(const fs::path& ui = {}) {
        m_bin = core.root() / "bin";
        fs::create_directories(m_bin);
        fs::copy_file(TULMO_CORE_BIN, m_bin / "tulmo-core");
        if (ui.empty()) {
            std::ofstream(m_bin / "tulmo-ui") << kStandIn;
            fs::permissions(m_bin / "tulmo-ui", fs::perms::owner_all);
        } else {
            fs::copy_file(ui, m_bin / "tulmo-ui");
        }
        const auto config = core.root() / "audio.json";
        std::ofstream(config)
            << R"({"devices": [)"
            << R"({"id": "spk", "flow": "render", "name": "Test Hoparlör", "default": true},)"
            << R"({"id": "mic", "flow": "capture", "name": "Test Mikrofon", "default": true}]})";
        core.set_env("TULMO_AUDIO_BACKEND", "virtual");
        core.set_env("TULMO_AUDIO_VIRTUAL_CONFIG", config.string());
        core.set_program(m_bin / "tulmo-core");
    }
    void start() {
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    }
    RpcClient connect() {
        auto client = RpcClient::connect(core.pipe_path());
        EXPECT_TRUE(client) << client.error().text();
        return std::move(*client);
    }
    // The stand-ins started so far.
    std::vector<int> started() const {
        std::vector<int> pids;
        for (const auto& e : fs::directory_iterator(m_bin)) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("rec.")) pids.push_back(std::stoi(name.substr(4)));
        }
        return pids;
    }
    std::vector<int> wait_started(std::size_t n) const {
        for (int i = 0; i < 300 && started().size() < n; ++i) std::this_thread::sleep_for(10ms);
        return started();
    }
    std::size_t count_log(const std::string& line) const {
        std::size_t n = 0;
        for (const auto& l : core.log_lines()) n += CoreProcess::text_of(l) == line;
        return n;
    }

    const fs::path& bin() const { return m_bin; }

    CoreProcess core;

  private:
    fs::path m_bin;
};

Json set_settings(RpcClient& client, const std::function<void(Json&)>& change) {
    Json s = call(client, "settings.get")["result"];
    change(s);
    return call(client, "settings.set", s.dump());
}

TEST(OverlayProcess, TheSettingsStartAndEndIt) {
    OverlayCore o;
    o.start();
    RpcClient client = o.connect();
    EXPECT_TRUE(o.started().empty());
    ASSERT_TRUE(set_settings(client, [](Json& s) { s["menu_hotkey"] = "F9"; }).contains("result"));
    auto pids = o.wait_started(1);
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(pid_alive(pids[0]));
    // The same wish again: nothing new.
    ASSERT_TRUE(
        set_settings(client, [](Json& s) { s["speaker_volume"] = 0.5; }).contains("result"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(o.started().size(), 1u);
    // No menu hotkey, no grab hotkey, no card: it ends.
    ASSERT_TRUE(
        set_settings(client, [](Json& s) { s["menu_hotkey"] = nullptr; }).contains("result"));
    EXPECT_FALSE(pid_alive(pids[0]));

    // The translator's card wishes it with its overlay on, not with it off.
    ASSERT_TRUE(set_settings(client, [](Json& s) {
                    s["translator"]["enabled"] = true;
                    s["translator"]["overlay"] = false;
                    s["translator"]["tier"] = "cpu";
                }).contains("result"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(o.started().size(), 1u);
    ASSERT_TRUE(set_settings(client, [](Json& s) {
                    s["translator"]["overlay"] = true;
                }).contains("result"));
    pids = o.wait_started(2);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(o.count_log("çevirmen: ekran kartı süreci açıldı"), 2u);
}

TEST(OverlayProcess, StoredSettingsStartItAndItEndsWithAKilledCore) {
    OverlayCore o;
    o.start();
    {
        RpcClient client = o.connect();
        ASSERT_TRUE(
            set_settings(client, [](Json& s) { s["menu_hotkey"] = "F9"; }).contains("result"));
        ASSERT_EQ(o.wait_started(1).size(), 1u);
    }
    ASSERT_TRUE(o.core.signal(SIGINT));
    ASSERT_EQ(o.core.wait_exit(), 0);
    for (int pid : o.started()) {
        for (int i = 0; i < 100 && pid_alive(pid); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(pid_alive(pid));
    }
    // Started again by the stored settings while the core starts.
    o.start();
    const auto pids = o.wait_started(2);
    ASSERT_EQ(pids.size(), 2u);
    const int second = pid_alive(pids[0]) ? pids[0] : pids[1];
    ASSERT_TRUE(pid_alive(second));
    ASSERT_TRUE(o.core.signal(SIGKILL));
    (void)o.core.wait_exit();
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (pid_alive(second) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(pid_alive(second));
}

// A connection subscribed to the events.
RpcClient subscriber(OverlayCore& o) {
    RpcClient c = o.connect();
    EXPECT_TRUE(c.send_line(R"({"jsonrpc":"2.0","id":0,"method":"events.subscribe"})"));
    EXPECT_TRUE(c.read_line());
    return c;
}

// The event lines a subscriber got before a marker that `client` sends now
// (status events left out): the bus keeps their order, so nothing published
// earlier can come later.
std::vector<std::string> lines_until_mark(RpcClient& client, RpcClient& sub) {
    EXPECT_EQ(call(client, "test.event", R"({"event":{"type":"mark"}})")["result"], Json());
    std::vector<std::string> lines;
    for (;;) {
        auto line = sub.read_line(5000);
        if (!line) {
            ADD_FAILURE() << "no mark";
            return lines;
        }
        if (line->find(R"("type":"mark")") != std::string::npos) return lines;
        if (line->find(R"("type":"status")") == std::string::npos) lines.push_back(*line);
    }
}

TEST(OverlayProcess, AMenuToggleStartsTheOverlayWhichTakesTheRequest) {
    OverlayCore o;
    o.start();
    RpcClient client = o.connect();
    RpcClient sub = subscriber(o);
    EXPECT_EQ(call(client, "menu.toggle")["result"], Json());
    ASSERT_EQ(o.wait_started(1).size(), 1u);
    // A second toggle within 10 s of that start leaves the request waiting.
    EXPECT_EQ(call(client, "menu.toggle")["result"], Json());
    EXPECT_TRUE(lines_until_mark(client, sub).empty());
    EXPECT_EQ(o.started().size(), 1u);
    EXPECT_EQ(call(client, "menu.take_pending")["result"], (Json{{"pending", true}}));
    EXPECT_EQ(call(client, "menu.take_pending")["result"], (Json{{"pending", false}}));
    // Running, nothing waiting: the running overlay is told; params are ignored.
    EXPECT_EQ(call(client, "menu.toggle", "[1,2]")["result"], Json());
    EXPECT_EQ(lines_until_mark(client, sub),
              std::vector<std::string>{
                  R"({"jsonrpc":"2.0","method":"event","params":{"type":"menu_toggle"}})"});
    EXPECT_EQ(o.started().size(), 1u);
}

TEST(OverlayProcess, TestEventPublishesItsObjectAsGiven) {
    OverlayCore o;
    o.start();
    RpcClient client = o.connect();
    RpcClient sub = subscriber(o);
    EXPECT_EQ(call(client, "test.event",
                   R"({"event":{"type":"translator","turn":{"phase":"listening","n":[1,"ü"]}}})")
                  ["result"],
              Json());
    const Json event = next_event(sub);
    EXPECT_EQ(event,
              Json::parse(R"({"type":"translator","turn":{"phase":"listening","n":[1,"ü"]}})"));
    for (const char* bad :
         {"{}", R"({"event":{}})", R"({"event":{"type":3}})", R"({"event":[1]})"}) {
        EXPECT_EQ(call(client, "test.event", bad)["error"]["code"], -32602) << bad;
    }
}

TEST(OverlayProcess, TheOverlaysReasonReachesTheCoresLog) {
    OverlayCore o;
    {
        std::ofstream(o.bin() / "tulmo-ui")
            << "#!/bin/sh\nprintf 'neden\\nikinci\\n' >&2\nexit 3\n";
    }
    o.start();
    RpcClient client = o.connect();
    EXPECT_EQ(call(client, "menu.toggle")["result"], Json());
    EXPECT_TRUE(
        o.core.wait_for_log_line("^çevirmen: ekran kartı süreci bitti \\(kod 3\\): neden$"));
}

// The overlay check of a pass (from "health.check").
Json overlay_check(RpcClient& client) {
    const Json reply = call(client, "health.check");
    for (const Json& c : reply["result"]["checks"]) {
        if (c["id"] == "overlay") return c;
    }
    return Json();
}

// Kills the overlay stand-in and waits until it is gone (reaped or a zombie).
void kill_stand_in(int pid) {
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    for (int i = 0; i < 500 && pid_alive(pid); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(pid_alive(pid));
}

TEST(OverlayProcess, TheDoctorSeesADeadOverlayAndItsFixStartsIt) {
    OverlayCore o;
    o.start();
    RpcClient client = o.connect();
    EXPECT_TRUE(overlay_check(client).is_null()) << "not wished: no check";
    ASSERT_TRUE(set_settings(client, [](Json& s) { s["menu_hotkey"] = "F9"; }).contains("result"));
    auto pids = o.wait_started(1);
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_EQ(overlay_check(client)["variant"], "ok");
    kill_stand_in(pids[0]);
    Json dead;
    for (int i = 0; i < 500; ++i) {
        dead = overlay_check(client);
        if (dead["variant"] == "dead") break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(dead["variant"], "dead");
    EXPECT_EQ(dead["level"], "warn");
    EXPECT_EQ(dead["fix"], (Json{{"kind", "core"}, {"action", "overlay_restart"}}));
    const Json fresh = call(client, "health.fix", R"({"action":"overlay_restart"})")["result"];
    ASSERT_EQ(o.wait_started(2).size(), 2u);
    bool ok_in_fresh = false;
    for (const Json& c : fresh["checks"])
        ok_in_fresh |= c["id"] == "overlay" && c["variant"] == "ok";
    EXPECT_TRUE(ok_in_fresh);
    EXPECT_TRUE(o.core.wait_for_log_line("^doktor: düzeltildi \\(overlay_restart\\)$"));
}

TEST(OverlayProcess, TheMonitorRestartsADeadOverlayByItself) {
    OverlayCore o;
    o.core.set_env("TULMO_TEST_HEALTH_FIRST_MS", "300");
    o.core.set_env("TULMO_TEST_HEALTH_EVERY_MS", "300");
    o.start();
    RpcClient client = o.connect();
    ASSERT_TRUE(set_settings(client, [](Json& s) { s["menu_hotkey"] = "F9"; }).contains("result"));
    auto pids = o.wait_started(1);
    ASSERT_EQ(pids.size(), 1u);
    kill_stand_in(pids[0]);
    EXPECT_TRUE(
        o.core.wait_for_log_line("^doktor: oyun içi katman süreci ölmüştü, yeniden açılıyor$"));
    pids = o.wait_started(2);
    ASSERT_EQ(pids.size(), 2u);
    bool auto_fixed = false;
    for (int i = 0; i < 500 && !auto_fixed; ++i) {
        const Json history = call(client, "health.history");
        for (const Json& e : history["result"]) {
            auto_fixed |= e["kind"] == "auto_fixed" && e["id"] == "overlay" &&
                          e["variant"] == "dead" && e["level"] == "warn";
        }
        if (!auto_fixed) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(auto_fixed);
}

#ifdef TULMO_CLIPBOARD_PEER
// The core's own menu hotkey on a private desktop: it lets a menu hold
// through and stops for any other hold; other hotkeys stop for both.
TEST(OverlayProcess, TheMenuHotkeyPassesOnlyMenuHolds) {
    std::string why;
    auto desktop = platform::testing::DesktopSession::start({false, false}, why);
    if (!desktop) GTEST_SKIP() << why;
    OverlayCore o;
    o.core.set_env("DISPLAY", desktop->display());
    o.start();
    RpcClient client = o.connect();
    ASSERT_TRUE(set_settings(client, [](Json& s) {
                    s["menu_hotkey"] = "F9";
                    s["stop_all_hotkey"] = "F7";
                }).contains("result"));
    ASSERT_EQ(o.wait_started(1).size(), 1u);
    RpcClient sub = subscriber(o);
    auto types = [&] {
        std::vector<std::string> out;
        for (const auto& line : lines_until_mark(client, sub)) {
            const Json j = Json::parse(line);
            out.push_back(j["params"]["type"]);
        }
        return out;
    };
    // Raw input reaches the core asynchronously: wait for the toggle itself.
    auto press_until = [&](const char* key, const std::string& type) {
        ASSERT_EQ(desktop->run({"xdotool", "key", key}).status, 0);
        for (int i = 0; i < 100; ++i) {
            Json e = next_event(sub, 100);
            if (!e.is_null() && e["type"] == type) return;
        }
        ADD_FAILURE() << "no " << type << " after " << key;
    };
    press_until("F9", "menu_toggle");
    EXPECT_EQ(call(client, "hotkeys.hold",
                   R"({"on":true,"menu":true,"session":"menu","seq":0})")["result"],
              (Json{{"ok", true}}));
    press_until("F9", "menu_toggle");
    // F7 is held back: a press of F9 after it is the next event, not
    // "all_stopped". (The hold is renewed first: it lasts 2.5 s.)
    (void)call(client, "hotkeys.hold", R"({"on":true,"menu":true,"session":"menu","seq":1})");
    ASSERT_EQ(desktop->run({"xdotool", "key", "F7", "key", "F9"}).status, 0);
    Json next;
    for (int i = 0; i < 100 && next.is_null(); ++i) next = next_event(sub, 100);
    EXPECT_EQ(next["type"], "menu_toggle");
    EXPECT_EQ(call(client, "hotkeys.hold",
                   R"({"on":true,"menu":false,"session":"main","seq":0})")["result"],
              (Json{{"ok", true}}));
    ASSERT_EQ(desktop->run({"xdotool", "key", "F9", "key", "F7"}).status, 0);
    // Nothing can announce that a press was held back: the core gets a
    // while to show it was not.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(types().empty());
}
#endif

#if defined(TULMO_CLIPBOARD_PEER) && defined(TULMO_UI_BIN_DIR)
// The window line of `xwininfo -root -tree` for our window `name`.
std::string x_window(platform::testing::DesktopSession& d, const std::string& name) {
    std::istringstream lines(d.run({"xwininfo", "-root", "-tree"}).output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("\"" + name + "\": (\"tulmo-ui\" \"Tulmo\")") != std::string::npos) {
            std::istringstream words(line);
            std::string id;
            words >> id;
            return id;
        }
    }
    return {};
}

struct XInfo {
    bool mapped = false;
    int x = 0;
    int y = 0;
    bool override_redirect = false;
};

XInfo x_info(platform::testing::DesktopSession& d, const std::string& id) {
    const std::string out = d.run({"xwininfo", "-id", id}).output;
    XInfo i;
    i.mapped = out.find("Map State: IsViewable") != std::string::npos;
    i.override_redirect = out.find("Override Redirect State: yes") != std::string::npos;
    auto num = [&](const std::string& key) {
        const auto at = out.find(key);
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size());
    };
    i.x = num("Absolute upper-left X:");
    i.y = num("Absolute upper-left Y:");
    return i;
}

std::pair<int, int> screen_size(platform::testing::DesktopSession& d) {
    const std::string out = d.run({"xwininfo", "-root"}).output;
    auto num = [&](const std::string& key) {
        const auto at = out.find(key);
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size());
    };
    return {num("Width:"), num("Height:")};
}

std::string active_window(platform::testing::DesktopSession& d) {
    const std::string out = d.run({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).output;
    const auto at = out.find("# ");
    if (at == std::string::npos) return {};
    std::string id = out.substr(at + 2);
    while (!id.empty() && (id.back() == '\n' || id.back() == ',')) id.pop_back();
    return id;
}

// Presses `key` until the menu's map state is `mapped` and stays so for a
// second: the overlay's grab and the core's own hotkey both toggle, and under
// load the core's event may come later than the 600 ms that make them one.
bool press_to(platform::testing::DesktopSession& d, const std::string& menu, const char* key,
              bool mapped) {
    for (int i = 0; i < 20; ++i) {
        if (d.run({"xdotool", "key", key}).status != 0) return false;
        bool reached = false;
        for (int j = 0; j < 40 && !reached; ++j) {
            reached = x_info(d, menu).mapped == mapped;
            if (!reached) std::this_thread::sleep_for(50ms);
        }
        bool stayed = reached;
        for (int j = 0; j < 20 && stayed; ++j) {
            std::this_thread::sleep_for(50ms);
            stayed = x_info(d, menu).mapped == mapped;
        }
        if (stayed) return true;
        std::this_thread::sleep_for(700ms);  // past the toggle's 600 ms
    }
    return false;
}

// The real overlay on a private desktop with openbox: the card shown by a
// grab, and the menu opened with the focus and closed again.
TEST(OverlayProcess, TheRealWindowsOnADesktop) {
    std::string why;
    auto desktop = platform::testing::DesktopSession::start({true, true}, why);
    if (!desktop) GTEST_SKIP() << why;
    OverlayCore o(fs::path(TULMO_UI_BIN_DIR) / "tulmo-ui");
    fs::create_directories(o.core.data_dir());
    { std::ofstream(o.core.data_file("ui-flags.json")) << R"({"gpu": false})"; }
    o.core.set_env("DISPLAY", desktop->display());
    o.start();
    RpcClient client = o.connect();
    ASSERT_TRUE(set_settings(client, [](Json& s) { s["menu_hotkey"] = "F9"; }).contains("result"));
    std::string card;
    std::string menu;
    for (int i = 0; i < 300 && (card.empty() || menu.empty()); ++i) {
        card = x_window(*desktop, "overlay");
        menu = x_window(*desktop, "menu");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(card.empty());
    ASSERT_FALSE(menu.empty());
    EXPECT_FALSE(x_info(*desktop, card).mapped);
    EXPECT_FALSE(x_info(*desktop, menu).mapped);

    // A grab: the card at the top centre of the 1280-wide screen, unmanaged,
    // and gone again after its time. The relay may still be connecting.
    XInfo c;
    for (int i = 0; i < 100 && !c.mapped; ++i) {
        (void)call(client, "test.event",
                   R"({"event":{"type":"grabbed","sound_id":1,"name":"Gol"}})");
        std::this_thread::sleep_for(100ms);
        c = x_info(*desktop, card);
    }
    EXPECT_TRUE(c.mapped);
    const auto [width, height] = screen_size(*desktop);
    EXPECT_EQ(std::pair(c.x, c.y), std::pair((width - 720) / 2, 0));
    EXPECT_TRUE(c.override_redirect);
    // Hidden by the page after the card's time (or at the page's start, when
    // it loaded after the grabs).
    for (int i = 0; i < 200 && x_info(*desktop, card).mapped; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(x_info(*desktop, card).mapped);

    // The menu: centred (980 × 600 on 1280 × 800), managed, with the focus.
    XInfo m;
    for (int i = 0; i < 20 && !m.mapped; ++i) {
        (void)call(client, "menu.toggle");
        for (int j = 0; j < 10 && !m.mapped; ++j) {
            std::this_thread::sleep_for(100ms);
            m = x_info(*desktop, menu);
        }
    }
    ASSERT_TRUE(m.mapped);
    EXPECT_EQ(std::pair(m.x, m.y), std::pair((width - 980) / 2, (height - 600) / 2));
    EXPECT_FALSE(m.override_redirect);
    std::string active;
    for (int i = 0; i < 100 && active != menu; ++i) {
        active = active_window(*desktop);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(active, menu);
    // Escape closes it.
    ASSERT_EQ(desktop->run({"xdotool", "key", "Escape"}).status, 0);
    for (int i = 0; i < 100 && x_info(*desktop, menu).mapped; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(x_info(*desktop, menu).mapped);

    // The menu hotkey (grabbed by the overlay, seen by the core too: one
    // toggle) opens it, and again, more than 600 ms later, closes it.
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(press_to(*desktop, menu, "F9", true));
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(press_to(*desktop, menu, "F9", false));
}

// Whether the window's WM_HINTS say it takes no input.
bool refuses_input(platform::testing::DesktopSession& d, const std::string& id) {
    return d.run({"xprop", "-id", id, "WM_HINTS"})
               .output.find("Client accepts input or input focus: False") != std::string::npos;
}

unsigned long x_id(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 0); }

// The top-level windows of the root, bottom first (XQueryTree's order), as
// xwininfo lists them top first.
std::vector<unsigned long> stacking(platform::testing::DesktopSession& d) {
    std::istringstream lines(d.run({"xwininfo", "-root", "-children"}).output);
    std::vector<unsigned long> ids;
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find("0x");
        if (at == std::string::npos || line.find("children") != std::string::npos) continue;
        if (line.find("Root window id") != std::string::npos ||
            line.find("Parent window id") != std::string::npos) {
            continue;
        }
        ids.push_back(x_id(line.substr(at)));
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

// The position in the stacking order of the top-level window that holds
// `id` (its frame under a window manager).
int stack_index(platform::testing::DesktopSession& d, unsigned long id) {
    const auto order = stacking(d);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == id) return int(i);
        const std::string tree =
            d.run({"xwininfo", "-tree", "-id", fmt::format("{:#x}", order[i])}).output;
        if (tree.find(fmt::format("{:#x} ", id)) != std::string::npos) return int(i);
    }
    return -1;
}

// A desktop with openbox, a typing_target started with `target_args` and the
// real overlay, whose windows exist.
struct RealOverlay {
    std::unique_ptr<platform::testing::DesktopSession> desktop;
    std::optional<platform::testing::LineChild> target;
    unsigned long target_id = 0;
    std::unique_ptr<OverlayCore> o;
    std::optional<RpcClient> client;
    std::string card;
    std::string menu;
    std::string why;  // no desktop here

    // False when something did not come up (a failure, or `why` filled).
    bool start(std::vector<std::string> target_args, const std::function<void(Json&)>& settings) {
        desktop = platform::testing::DesktopSession::start({true, true}, why);
        if (!desktop) return false;
        target_args.insert(target_args.begin(), platform::testing::typing_target_path());
        auto t = platform::testing::LineChild::start(target_args);
        EXPECT_TRUE(t.has_value());
        if (!t) return false;
        target.emplace(std::move(*t));
        const std::string line = target->wait_for(
            target_args.size() > 2 && target_args[1] == "--dock-bottom" ? "mapped " : "focus ",
            20000);
        EXPECT_FALSE(line.empty());
        if (line.empty()) return false;
        target_id = std::stoul(line.substr(line.find(' ') + 1));
        o = std::make_unique<OverlayCore>(fs::path(TULMO_UI_BIN_DIR) / "tulmo-ui");
        fs::create_directories(o->core.data_dir());
        { std::ofstream(o->core.data_file("ui-flags.json")) << R"({"gpu": false})"; }
        o->core.set_env("DISPLAY", desktop->display());
        EXPECT_TRUE(o->core.start());
        EXPECT_TRUE(o->core.wait_for_log_line("^hazır$", 60000));
        client.emplace(o->connect());
        EXPECT_TRUE(set_settings(*client, [&](Json& s) {
                        s["menu_hotkey"] = "F9";
                        settings(s);
                    }).contains("result"));
        for (int i = 0; i < 600 && (card.empty() || menu.empty()); ++i) {
            card = x_window(*desktop, "overlay");
            menu = x_window(*desktop, "menu");
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_FALSE(card.empty());
        EXPECT_FALSE(menu.empty());
        return !card.empty() && !menu.empty();
    }
    // Toggles until the menu's map state is `mapped` (the relay may still be
    // connecting, and toggles closer than 600 ms are one).
    bool toggle_to(bool mapped) {
        for (int i = 0; i < 20; ++i) {
            (void)call(*client, "menu.toggle");
            for (int j = 0; j < 15; ++j) {
                std::this_thread::sleep_for(50ms);
                if (x_info(*desktop, menu).mapped == mapped) return true;
            }
        }
        return false;
    }
};

// Over a full-screen window (and over an undecorated one as large as the
// screen) the menu opens unmanaged and without the focus, above the game.
class OverFullScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(OverFullScreen, TheMenuOpensAboveWithoutTheFocus) {
    RealOverlay r;
    if (!r.start({GetParam()}, [](Json&) {})) {
        if (!r.why.empty()) GTEST_SKIP() << r.why;
        return;
    }
    auto& d = *r.desktop;
    for (int i = 0; i < 200 && x_id(active_window(d)) != r.target_id; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(x_id(active_window(d)), r.target_id);
    ASSERT_TRUE(r.toggle_to(true));
    EXPECT_TRUE(x_info(d, r.menu).override_redirect);
    EXPECT_TRUE(refuses_input(d, r.menu));
    const int menu_at = stack_index(d, x_id(r.menu));
    const int target_at = stack_index(d, r.target_id);
    EXPECT_GE(target_at, 0);
    EXPECT_GT(menu_at, target_at);
    EXPECT_EQ(x_id(active_window(d)), r.target_id);
    std::this_thread::sleep_for(700ms);  // past the toggle's 600 ms
    ASSERT_TRUE(r.toggle_to(false));
    EXPECT_EQ(x_id(active_window(d)), r.target_id);
}

INSTANTIATE_TEST_SUITE_P(Targets, OverFullScreen, ::testing::Values("--fullscreen", "--cover"),
                         [](const auto& info) { return std::string(info.param + 2); });

// The card is unmanaged, takes no input, and lets the pointer through to the
// window beneath.
TEST(OverlayProcess, TheCardLetsThePointerThrough) {
    RealOverlay r;
    if (!r.start({"--cover"}, [](Json&) {})) {
        if (!r.why.empty()) GTEST_SKIP() << r.why;
        return;
    }
    auto& d = *r.desktop;
    XInfo c;
    for (int i = 0; i < 100 && !c.mapped; ++i) {
        (void)call(*r.client, "test.event",
                   R"({"event":{"type":"grabbed","sound_id":1,"name":"Gol"}})");
        std::this_thread::sleep_for(100ms);
        c = x_info(d, r.card);
    }
    ASSERT_TRUE(c.mapped);
    const auto [width, height] = screen_size(d);
    EXPECT_EQ(std::pair(c.x, c.y), std::pair((width - 720) / 2, 0));
    EXPECT_TRUE(c.override_redirect);
    EXPECT_TRUE(refuses_input(d, r.card));
    ASSERT_EQ(d.run({"xdotool", "mousemove", "400", "100"}).status, 0);
    const std::string where = d.run({"xdotool", "getmouselocation"}).output;
    const auto at = where.find("window:");
    ASSERT_NE(at, std::string::npos) << where;
    // typing_target's window, or the frame the window manager put round it.
    const unsigned long under = std::stoul(where.substr(at + 7));
    EXPECT_NE(under, x_id(r.card));
    const std::string tree = d.run({"xwininfo", "-tree", "-id", std::to_string(under)}).output;
    EXPECT_TRUE(under == r.target_id ||
                tree.find(fmt::format("{:#x} ", r.target_id)) != std::string::npos)
        << where << tree;
}

// A dock's strut moves the bottom card up to the work area's edge (the
// monitor's bottom when the strut were ignored).
TEST(OverlayProcess, TheBottomCardSitsAboveADock) {
    RealOverlay r;
    if (!r.start({"--dock-bottom", "40"}, [](Json& s) {
            s["translator"]["overlay"] = true;
            s["translator"]["card_pos"] = "bottom";
        })) {
        if (!r.why.empty()) GTEST_SKIP() << r.why;
        return;
    }
    auto& d = *r.desktop;
    XInfo c;
    for (int i = 0; i < 100 && !c.mapped; ++i) {
        (void)call(*r.client, "test.event",
                   R"({"event":{"type":"translator","turn":{"phase":"listening"}}})");
        std::this_thread::sleep_for(100ms);
        c = x_info(d, r.card);
    }
    ASSERT_TRUE(c.mapped);
    const auto [width, height] = screen_size(d);
    EXPECT_EQ(std::pair(c.x, c.y), std::pair((width - 720) / 2, height - 40 - 460));
}

// The colour of one pixel of the root window, as "#RRGGBB".
std::string root_pixel(platform::testing::DesktopSession& d, int x, int y) {
    const std::string out =
        d.run({"import", "-window", "root", "-crop", fmt::format("1x1+{}+{}", x, y), "txt:-"})
            .output;
    const auto at = out.find('#', out.find('\n'));
    return at == std::string::npos ? std::string() : out.substr(at, 7);
}

// With a compositing manager the menu's empty corner shows the window beneath.
TEST(OverlayProcess, TheMenusEmptyPartsAreSeeThrough) {
    RealOverlay r;
    if (!r.start({"--cover"}, [](Json&) {})) {
        if (!r.why.empty()) GTEST_SKIP() << r.why;
        return;
    }
    auto& d = *r.desktop;
    const auto [width, height] = screen_size(d);
    const int x = (width - 980) / 2 + 1, y = (height - 600) / 2 + 1;
    // The window beneath, once painted: the same pixel twice 200 ms apart.
    // On a loaded machine the window paints late, and the compositor's
    // first frames are the bare (black) root, so the pixel read right after
    // either start is not what lies beneath.
    std::string beneath, last;
    for (int i = 0; i < 50 && (beneath.empty() || beneath != last); ++i) {
        last = beneath;
        std::this_thread::sleep_for(200ms);
        beneath = root_pixel(d, x, y);
    }
    ASSERT_FALSE(beneath.empty());
    ASSERT_EQ(beneath, last) << "the window beneath never settled";
    auto compositor = platform::testing::LineChild::start({"xcompmgr"});
    ASSERT_TRUE(compositor.has_value());
    std::string composited;
    for (int i = 0; i < 100 && composited != beneath; ++i) {
        std::this_thread::sleep_for(50ms);
        composited = root_pixel(d, x, y);
    }
    ASSERT_EQ(composited, beneath) << "the compositor never showed the window beneath";
    ASSERT_TRUE(r.toggle_to(true));
    // The page paints a moment after the map.
    std::string seen;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(50ms);
        seen = root_pixel(d, x, y);
    }
    // A faint shadow may tint it; an opaque window would be black or the panel.
    ASSERT_EQ(seen.size(), 7u);
    for (int c = 0; c < 3; ++c) {
        const int a = std::stoi(seen.substr(1 + 2 * c, 2), nullptr, 16);
        const int b = std::stoi(beneath.substr(1 + 2 * c, 2), nullptr, 16);
        EXPECT_LE(std::abs(a - b), 8) << seen << " over " << beneath;
    }
}

// The key lines typing_target printed up to and including "key <last>"
// (empty when that line never came).
std::vector<std::string> keys_until(platform::testing::LineChild& target, const std::string& last) {
    std::vector<std::string> keys;
    for (;;) {
        const std::string line = target.wait_for("key ", 10000);
        if (line.empty()) return {};
        keys.push_back(line.substr(4));
        if (keys.back() == last) return keys;
    }
}

// Polls a test client's registration of `key` until it gives `wanted`.
bool client_grab_becomes(const platform::GlobalKey& key, bool wanted) {
    auto client = platform::open_x11_global_hotkey();
    EXPECT_TRUE(client.has_value());
    if (!client) return false;
    for (int i = 0; i < 200; ++i) {
        const bool got = (*client)->set(key);
        (void)(*client)->set(std::nullopt);
        if (got == wanted) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string window_pid(platform::testing::DesktopSession& d, const std::string& id) {
    return d.run({"xprop", "-id", id, "_NET_WM_PID"}).output;
}

// The overlay's own grab: it keeps the press from the focused window, moves
// with a change of the hotkey, works with NumLock on, and lets go of the key
// when the hotkey goes while the overlay stays.
TEST(OverlayProcess, TheOverlaysGrabFollowsTheHotkey) {
    RealOverlay r;
    if (!r.start({}, [](Json&) {})) {
        if (!r.why.empty()) GTEST_SKIP() << r.why;
        return;
    }
    auto& d = *r.desktop;
    const platform::GlobalKey f9{false, false, false, false, 0x78};
    const platform::GlobalKey ctrl_shift_m{true, true, false, false, 0x4D};
    ASSERT_TRUE(client_grab_becomes(f9, false)) << "the overlay holds F9";
    auto press_until = [&](const char* key, bool mapped) {
        EXPECT_TRUE(press_to(d, r.menu, key, mapped))
            << key << " never made the menu " << (mapped ? "mapped" : "unmapped");
    };
    auto back_to_target = [&] {
        for (int i = 0; i < 200 && x_id(active_window(d)) != r.target_id; ++i) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(x_id(active_window(d)), r.target_id);
    };
    press_until("F9", true);
    std::this_thread::sleep_for(700ms);
    press_until("F9", false);
    back_to_target();
    ASSERT_EQ(d.run({"xdotool", "key", "x"}).status, 0);
    auto keys = keys_until(*r.target, "x");
    EXPECT_EQ(keys, std::vector<std::string>{"x"}) << "F9 reached the focused window";

    // A new hotkey: F9 is free again, Ctrl+Shift+M is held.
    ASSERT_TRUE(set_settings(*r.client, [](Json& s) {
                    s["menu_hotkey"] = "Ctrl+Shift+M";
                }).contains("result"));
    EXPECT_TRUE(client_grab_becomes(f9, true));
    EXPECT_TRUE(client_grab_becomes(ctrl_shift_m, false));

    // NumLock on: the combination still toggles, and never reaches the window.
    ASSERT_EQ(d.run({"xdotool", "key", "Num_Lock"}).status, 0);
    ASSERT_FALSE(keys_until(*r.target, "Num_Lock").empty());
    // The keypad's 1 reads as a digit only with NumLock on.
    ASSERT_EQ(d.run({"xdotool", "key", "KP_1"}).status, 0);
    std::string kp = "key Num_Lock";
    while (kp == "key Num_Lock") kp = r.target->wait_for("key ", 10000);
    ASSERT_EQ(kp, "key KP_1");
    std::this_thread::sleep_for(700ms);
    press_until("ctrl+shift+m", true);
    std::this_thread::sleep_for(700ms);
    press_until("ctrl+shift+m", false);
    back_to_target();
    ASSERT_EQ(d.run({"xdotool", "key", "x"}).status, 0);
    keys = keys_until(*r.target, "x");
    ASSERT_FALSE(keys.empty());
    for (const auto& k : keys) EXPECT_TRUE(k != "M" && k != "m") << "the press reached the window";

    // No menu hotkey, the replay grab keeps the overlay wished: the same
    // process lets go of the key.
    const std::string pid = window_pid(d, r.menu);
    ASSERT_TRUE(set_settings(*r.client, [](Json& s) {
                    s["grab_hotkey"] = "F8";
                    s["capture_buffer_secs"] = 30;
                }).contains("result"));
    ASSERT_TRUE(
        set_settings(*r.client, [](Json& s) { s["menu_hotkey"] = nullptr; }).contains("result"));
    EXPECT_TRUE(client_grab_becomes(ctrl_shift_m, true));
    EXPECT_EQ(window_pid(d, r.menu), pid);
    EXPECT_EQ(x_window(d, "menu"), r.menu);
}
#endif

#ifdef TULMO_UI_BIN_DIR
TEST(OverlayProcess, TheRealUiExitsAtOnceAndIsStartedAgain) {
    OverlayCore o(fs::path(TULMO_UI_BIN_DIR) / "tulmo-ui");
    o.start();
    RpcClient client = o.connect();
    ASSERT_TRUE(set_settings(client, [](Json& s) { s["menu_hotkey"] = "F9"; }).contains("result"));
    ASSERT_TRUE(o.core.wait_for_log_line("^çevirmen: ekran kartı süreci açıldı$"));
    // Without a display "--overlay" ends at once, and says why.
    ASSERT_TRUE(o.core.wait_for_log_line(
        "^çevirmen: ekran kartı süreci bitti \\(kod 1\\): Tulmo katmanı başlatılamadı: ekran yok "
        "\\(DISPLAY boş\\)$"));
    ASSERT_TRUE(
        set_settings(client, [](Json& s) { s["speaker_volume"] = 0.5; }).contains("result"));
    // Each apply finds the overlay gone and starts it again.
    for (int i = 0; i < 1000 && o.count_log("çevirmen: ekran kartı süreci açıldı") < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(o.count_log("çevirmen: ekran kartı süreci açıldı"), 2u);
}
#endif

}  // namespace
}  // namespace tulmo::e2e
