// tulmo-ui --overlay as a process: its refusals without a display, and on a
// private Xvfb desktop its two hidden windows, its named threads and its
// single instance.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fd.h"
#include "platform/input/testing/desktop_session.h"
#include "platform/process.h"
#include "platform/webview/ui_process.h"

#include "testing/ui_env.h"

namespace tulmo::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUi = std::string(TULMO_UI_BIN_DIR) + "/tulmo-ui";

// Besides a real exit status, run_ui reports -100 when the child could not be spawned and -101
// when no end was seen in time; the tests expect 0 or 1, so both fail their checks.
struct Ended {
    int status = 0;
    std::string err;
};

// Runs tulmo-ui with `args` to its end (10 s at most), standard error read.
Ended run_ui(std::vector<std::string> args) {
    platform::SpawnOptions o;
    o.argv = {kUi};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.stdin_mode = platform::StdioMode::null;
    o.stdout_mode = platform::StdioMode::null;
    o.stderr_mode = platform::StdioMode::capture;
    auto child = platform::spawn_process(o);
    EXPECT_TRUE(child) << child.error().text();
    if (!child) return {-100, {}};
    platform::UniqueFd err = child->take_stderr();
    Ended out;
    char buf[4096];
    // Standard error is drained before the wait, since a child blocked on a full pipe would never
    // exit. The loop ends at end of file (0 bytes) or on a read error.
    for (;;) {
        auto got = platform::read_some(err.get(), buf, sizeof buf);
        if (!got || *got == 0) break;
        out.err.append(buf, *got);
    }
    auto status = child->wait_for(10'000);
    // Two layers: the outer one fails when the wait itself fails, the inner one is empty while the
    // child still runs. Either way the child is killed, and what it wrote so far is returned for
    // the failure message.
    if (!status || !*status) {
        (void)child->kill();
        return {-101, out.err};
    }
    out.status = **status;
    return out;
}

// Standard error is compared as a whole, so an extra warning line fails the test as surely as a
// wrong message.
TEST(OverlayProcess, WithoutAnXDisplayItSaysWhyAndEnds) {
    testing_env::TempUiEnv env;
    env.unset("DISPLAY");
    env.unset("WAYLAND_DISPLAY");
    Ended e = run_ui({"--overlay"});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "Tulmo katmanı başlatılamadı: ekran yok (DISPLAY boş)\n");
    // DISPLAY stays unset here; the Wayland name alone must change the reason given.
    env.set("WAYLAND_DISPLAY", "wayland-0");
    e = run_ui({"--overlay"});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err,
              "Tulmo katmanı başlatılamadı: oyun içi katman X11 ister; bu Wayland oturumunda "
              "XWayland yok\n");
}

// A file that cannot be opened reads as empty text, which happens when a thread ends between the
// directory listing and this read.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names of the process's threads as the OS shows them.
std::vector<std::string> thread_names(int pid) {
    std::vector<std::string> names;
    // With the error code, opening the directory of a process that is already gone gives an empty
    // list instead of throwing.
    std::error_code ec;
    for (const auto& t :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::string n = read_text(t.path() / "comm");
        // The kernel ends comm with a newline; it has to go for the exact comparison in contains.
        if (!n.empty() && n.back() == '\n') n.pop_back();
        names.push_back(n);
    }
    return names;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The line of `xwininfo -root -tree` for a window named `name` of our class.
std::string window_line(platform::testing::DesktopSession& desktop, const std::string& name) {
    const auto tree = desktop.run({"xwininfo", "-root", "-tree"}).output;
    std::istringstream lines(tree);
    std::string line;
    // The quoted title directly before the class pair, as in "menu": ("tulmo-ui" "Tulmo"), keeps
    // out other programs' windows that share the title.
    const std::string want = "\"" + name + "\": (\"tulmo-ui\" \"Tulmo\")";
    while (std::getline(lines, line)) {
        if (line.find(want) != std::string::npos) return line;
    }
    return {};
}

TEST(OverlayProcess, TwoHiddenWindowsItsThreadsAndOneInstance) {
    testing_env::TempUiEnv env;
    std::string why;
    auto desktop = platform::testing::DesktopSession::start({true, true}, why);
    if (!desktop) GTEST_SKIP() << why;
    env.unset("WAYLAND_DISPLAY");
    // Software rendering: Xvfb has no GPU.
    { std::ofstream(env.root() / "data" / "ui-flags.json") << R"({"gpu": false})"; }
    // The same options start the third process below; what differs there is TULMO_PIPE in the
    // environment.
    platform::SpawnOptions o;
    o.argv = {kUi, "--overlay"};
    o.stdin_mode = platform::StdioMode::null;
    o.stdout_mode = platform::StdioMode::null;
    auto first = platform::spawn_process(o);
    ASSERT_TRUE(first) << first.error().text();
    std::vector<std::string> names;
    std::string menu;
    std::string card;
    // Polls up to 200 times, 50 ms apart, so at least 10 s pass before giving up; threads and
    // windows appear in no fixed order, and the loop stops once all four are there.
    for (int i = 0; i < 200; ++i) {
        names = thread_names(first->pid());
        menu = window_line(*desktop, "menu");
        card = window_line(*desktop, "overlay");
        // Linux keeps 15 characters of a thread name, so "tulmo-overlay-events" shows up as
        // "tulmo-overlay-e".
        if (contains(names, "tulmo-overlay-h") && contains(names, "tulmo-overlay-e") &&
            !menu.empty() && !card.empty()) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(contains(names, "tulmo-overlay-h"));
    EXPECT_TRUE(contains(names, "tulmo-overlay-e"));
    // Asserted, not just expected: the checks below take the window ids from these lines.
    ASSERT_FALSE(menu.empty()) << desktop->run({"xwininfo", "-root", "-tree"}).output;
    ASSERT_FALSE(card.empty());
    EXPECT_NE(menu.find("980x600"), std::string::npos) << menu;
    EXPECT_NE(card.find("720x460"), std::string::npos) << card;
    for (const std::string& line : {menu, card}) {
        std::istringstream words(line);
        std::string id;
        // The first word of a tree line is the window's id, which xwininfo takes back with -id.
        words >> id;
        const auto info = desktop->run({"xwininfo", "-id", id}).output;
        // Unmapped means the window exists on the X server but is not shown.
        EXPECT_NE(info.find("Map State: IsUnMapped"), std::string::npos) << info;
    }
    // A second one with the same user and pipe ends at once, adding nothing.
    Ended second = run_ui({"--overlay"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(first->try_wait().value_or(std::nullopt) == std::nullopt);
    // Another pipe: another overlay, which keeps running.
    env.set("TULMO_PIPE", (env.root() / "other.sock").string());
    auto third = platform::spawn_process(o);
    ASSERT_TRUE(third);
    auto ended = third->wait_for(1500);
    // The wait itself must succeed and carry no status: after 1.5 s the third process is still
    // running.
    EXPECT_TRUE(ended && !*ended);
    (void)third->kill();
    (void)third->wait();
    (void)first->kill();
    (void)first->wait();
}

}  // namespace
}  // namespace tulmo::ui
