// The input code on a private Xvfb desktop with the real backends: raw input
// from xdotool to the sink, and typing into a GTK text field. Each test skips
// itself, saying why, when Xvfb or the window manager is not installed.

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/fd.h"
#include "platform/input/testing/desktop_session.h"
#include "platform/main_loop.h"

#include "input/desktop.h"
#include "input/foreground.h"
#include "input/raw_input.h"
#include "input/typing.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

using platform::testing::DesktopSession;
using platform::testing::LineChild;

std::string text(const HotkeyEvent& e) {
    if (const auto* p = std::get_if<HotkeyPress>(&e)) return "press " + format_hotkey(p->hotkey);
    return "release " +
           format_hotkey(Hotkey{false, false, false, false, std::get<HotkeyRelease>(e).trigger});
}

TEST(DesktopInput, XdotoolKeysReachTheSinkAsVirtualKeys) {
    std::string why;
    auto desktop = DesktopSession::start({.window_manager = true, .session_bus = false}, why);
    if (!desktop) GTEST_SKIP() << why;
    testing::ShellFolders dir;
    GMainContext* context = g_main_context_new();
    auto loop = platform::MainLoop::create(context);
    g_main_context_unref(context);
    ASSERT_TRUE(loop.has_value());
    std::vector<std::string> seen;
    auto window =
        create_raw_input_window(**loop, [&](const HotkeyEvent& e) { seen.push_back(text(e)); });
    ASSERT_TRUE(window.has_value()) << window.error().text();
    ASSERT_NE((*window)->source(), nullptr);

    ASSERT_EQ(desktop
                  ->run({"xdotool", "keydown", "Control_L", "key", "k", "keyup", "Control_L", "key",
                         "F5", "click", "8"})
                  .status,
              0);
    const std::vector<std::string> wanted = {"press Ctrl+K",  "release K",  "release VK0xA2",
                                             "press F5",      "release F5", "press Mouse4",
                                             "release Mouse4"};
    const std::int64_t deadline = platform::monotonic_ms() + 5000;
    auto distinct = [&] {
        // xdotool repeats the release of a held modifier.
        std::vector<std::string> out;
        for (const auto& s : seen) {
            if (out.empty() || out.back() != s) out.push_back(s);
        }
        return out;
    };
    while (distinct().size() < wanted.size() && platform::monotonic_ms() < deadline) {
        if (!g_main_context_iteration((*loop)->context(), FALSE)) ::g_usleep(2000);
    }
    EXPECT_EQ(distinct(), wanted);
}

TEST(DesktopInput, TypingIntoTheFocusedFieldArrivesAsTyped) {
    std::string why;
    auto desktop = DesktopSession::start({.window_manager = true, .session_bus = true}, why);
    if (!desktop) GTEST_SKIP() << why;
    set_desktop_services(real_desktop_services());
    auto target = LineChild::start({platform::testing::typing_target_path()});
    ASSERT_TRUE(target.has_value());
    ASSERT_FALSE(target->wait_for("focus ", 10000).empty());
    // The field shows in the accessibility tree a moment after the window.
    const std::int64_t deadline = platform::monotonic_ms() + 5000;
    while (!focused_text_input() && platform::monotonic_ms() < deadline) ::g_usleep(50'000);
    ASSERT_TRUE(focused_text_input());

    auto typed = type_text_into_focus("ğş\nÇ😀");
    ASSERT_TRUE(typed.has_value()) << typed.error().text();
    EXPECT_EQ(target->wait_for("text ğş Ç😀", 5000), "text ğş Ç😀");
}

}  // namespace
}  // namespace tulmo::core
