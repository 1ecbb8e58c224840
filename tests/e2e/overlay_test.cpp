// The overlay process as the settings wish it, from outside: a copy of the
// core in a folder of its own with a stand-in tulmo-ui beside it that records
// its process id and sleeps; and the real tulmo-ui, whose overlay mode is not
// built yet and exits at once.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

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

#ifdef TULMO_UI_BIN_DIR
TEST(OverlayProcess, TheRealUiExitsAtOnceAndIsStartedAgain) {
    OverlayCore o(fs::path(TULMO_UI_BIN_DIR) / "tulmo-ui");
    o.start();
    RpcClient client = o.connect();
    ASSERT_TRUE(set_settings(client, [](Json& s) { s["menu_hotkey"] = "F9"; }).contains("result"));
    ASSERT_TRUE(o.core.wait_for_log_line("^çevirmen: ekran kartı süreci açıldı$"));
    // "--overlay" ends at once with code 2, soon on a loaded machine: each
    // apply after that finds the overlay gone and starts it again.
    for (int i = 0; i < 100 && o.count_log("çevirmen: ekran kartı süreci açıldı") < 2; ++i) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(
            set_settings(client, [](Json& s) { s["speaker_volume"] = 0.5; }).contains("result"));
    }
    EXPECT_EQ(o.count_log("çevirmen: ekran kartı süreci açıldı"), 2u);
}
#endif

}  // namespace
}  // namespace tulmo::e2e
