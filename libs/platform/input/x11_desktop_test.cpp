// The X11 backends on a private Xvfb desktop. Every test skips itself, saying
// why, when Xvfb or the window manager is not installed.

#include <glib.h>
#include <gtest/gtest.h>

#include "base/folders.h"
#include "platform/fd.h"
#include "platform/input/foreground.h"
#include "platform/input/input_source.h"
#include "platform/input/testing/desktop_session.h"
#include "platform/input/typer.h"
#include "platform/main_loop.h"

namespace tulmo::platform {
namespace {

using testing::DesktopSession;
using testing::LineChild;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and so
// must sit in the test body itself. The extra arguments fill Options in order: `true, false` means
// a window manager but no session bus. Tests use it first, so the desktop is destroyed last, after
// the connections and programs that need it.
#define START_DESKTOP(var, ...)                                 \
    std::string why_##var;                                      \
    auto var = DesktopSession::start({__VA_ARGS__}, why_##var); \
    if (!var) GTEST_SKIP() << why_##var;

// Runs `loop` until `done` or 5 s have passed.
template <class Done>
bool spin(MainLoop& loop, Done done) {
    const std::int64_t deadline = monotonic_ms() + 5000;
    while (!done()) {
        if (monotonic_ms() > deadline) return false;
        // The iteration never blocks, so the deadline is checked even when no event comes; the 2
        // ms sleep applies only when nothing was dispatched.
        if (!g_main_context_iteration(loop.context(), FALSE)) ::g_usleep(2000);
    }
    return true;
}

RawInputEvent key(std::uint16_t vk, bool down) { return {RawInputEvent::Kind::Key, vk, down}; }
RawInputEvent button(std::uint16_t n, bool down) { return {RawInputEvent::Kind::Button, n, down}; }

TEST(X11Input, KeysAndButtonsArriveAsWindowsCodes) {
    START_DESKTOP(desktop, true, false);
    // A context of its own keeps other GLib sources out of the test; after the unref it is reached
    // only through loop.context().
    GMainContext* context = g_main_context_new();
    auto loop = MainLoop::create(context);
    g_main_context_unref(context);
    ASSERT_TRUE(loop.has_value());
    // Declared before the source, whose callback holds a reference to it, so it is destroyed after
    // the source.
    std::vector<RawInputEvent> seen;
    auto source = open_x11_input(**loop, {[&](const RawInputEvent& e) { seen.push_back(e); }, {}});
    ASSERT_TRUE(source.has_value()) << source.error().text();

    ASSERT_EQ(desktop
                  ->run({"xdotool", "keydown", "Control_L", "key", "Up", "keyup", "Control_L",
                         "key", "KP_Home", "key", "Right"})
                  .status,
              0);
    // The keypad's Home is expected as 0x67 (VK_NUMPAD7), not as 0x24 (VK_HOME), while the Up and
    // Right arrows keep their own codes 0x26 and 0x27.
    const std::vector<RawInputEvent> keys = {key(0xA2, true),  key(0x26, true), key(0x26, false),
                                             key(0xA2, false), key(0x67, true), key(0x67, false),
                                             key(0x27, true),  key(0x27, false)};
    // xdotool sends the release of a held modifier twice; a repeated release
    // is what any client may send, so the comparison drops repeats.
    auto distinct = [&] {
        std::vector<RawInputEvent> out;
        for (const auto& e : seen) {
            // Only neighbouring repeats are dropped: A2 up, A2 up, 67 down becomes A2 up, 67 down.
            // A repeat with another event in between stays and fails the comparison.
            if (out.empty() || !(out.back() == e)) out.push_back(e);
        }
        return out;
    };
    // EXPECT lets the test go on after a timeout, so the comparison below still prints what did
    // arrive.
    EXPECT_TRUE(spin(**loop, [&] { return distinct().size() >= keys.size(); }));
    EXPECT_EQ(distinct(), keys);

    seen.clear();
    ASSERT_EQ(
        desktop->run({"xdotool", "click", "1", "click", "2", "click", "8", "click", "9"}).status,
        0);
    // Four clicks give six events: X buttons 2, 8 and 9 arrive as 3, 4 and 5, and the left button
    // (1) must not be reported. Its events would come first in `seen` and break the exact
    // comparison.
    const std::vector<RawInputEvent> buttons = {button(3, true), button(3, false),
                                                button(4, true), button(4, false),
                                                button(5, true), button(5, false)};
    EXPECT_TRUE(spin(**loop, [&] { return seen.size() >= buttons.size(); }));
    EXPECT_EQ(seen, buttons);

    // The live key state, as the stuck-modifier repair asks for it.
    ASSERT_EQ(desktop->run({"xdotool", "keydown", "Control_R", "keydown", "k"}).status, 0);
    // 0x11 means either Control key, 0xA3 the right one, 0x4B is K, and 0x4C (L) was not pressed.
    // The loop is not run in between, so the answers cannot rest on events it would deliver.
    EXPECT_TRUE((*source)->key_down(0x11));
    EXPECT_TRUE((*source)->key_down(0xA3));
    EXPECT_TRUE((*source)->key_down(0x4B));
    EXPECT_FALSE((*source)->key_down(0x4C));
    ASSERT_EQ(desktop->run({"xdotool", "keyup", "k", "keyup", "Control_R"}).status, 0);
    EXPECT_FALSE((*source)->key_down(0x11));
    EXPECT_FALSE((*source)->key_down(0x4B));
}

TEST(X11Input, NoDisplayIsAClearError) {
    std::optional<std::string> saved = base::env_var("DISPLAY");
    ::unsetenv("DISPLAY");
    GMainContext* context = g_main_context_new();
    auto loop = MainLoop::create(context);
    g_main_context_unref(context);
    ASSERT_TRUE(loop.has_value());
    auto source = open_x11_input(**loop, {});
    // Restored before the assertions: a failing ASSERT leaves the test at once, and the variable
    // belongs to the whole process, later tests included.
    if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
    ASSERT_FALSE(source.has_value());
    EXPECT_EQ(source.error().text(), "ekran yok (DISPLAY boş)");
}

// The target window's id from its "focus <id>" line.
std::uint64_t focused_id(LineChild& target) {
    // The number starts after the six characters of "focus ". Lines before it, such as "mapped",
    // are consumed by the wait. 0 stands for a timeout, as no X window has that id.
    std::string line = target.wait_for("focus ", 10000);
    return line.empty() ? 0 : std::stoull(line.substr(6));
}

LineChild start_target(bool readonly = false) {
    std::vector<std::string> argv = {testing::typing_target_path()};
    if (readonly) argv.push_back("--readonly");
    auto child = LineChild::start(argv);
    EXPECT_TRUE(child.has_value());
    // LineChild can only be moved, so the value has to be moved out of the result.
    return std::move(*child);
}

TEST(X11Foreground, ActiveWindowAndItsClass) {
    START_DESKTOP(desktop, true, false);
    auto source = open_x11_foreground();
    ASSERT_TRUE(source.has_value()) << source.error().text();
    auto target = start_target();
    std::uint64_t id = focused_id(target);
    // The target prints this line only once its window is active, so the foreground can be asked
    // for right away, without polling.
    ASSERT_NE(id, 0u);
    auto fg = (*source)->foreground();
    ASSERT_TRUE(fg.has_value());
    EXPECT_EQ(fg->id, id);
    // Both strings of WM_CLASS, the instance name first and then the class name.
    EXPECT_EQ(fg->class_names,
              (std::vector<std::string>{"tulmo-typing-target", "Tulmo-typing-target"}));
    EXPECT_FALSE(fg->caret_shown);
}

TEST(X11Foreground, WithoutWindowManagerTheInputFocusCounts) {
    START_DESKTOP(desktop, false, false);
    auto source = open_x11_foreground();
    ASSERT_TRUE(source.has_value()) << source.error().text();
    EXPECT_FALSE((*source)->foreground().has_value()) << "nothing has the focus yet";
    auto target = start_target();
    // focused_id() would not do here: without a window manager the window gets the focus only from
    // the xdotool call below, so its id is searched for, and --sync waits until the window exists.
    auto search = desktop->run(
        {"xdotool", "search", "--sync", "--onlyvisible", "--class", "Tulmo-typing-target"});
    ASSERT_EQ(search.status, 0);
    std::uint64_t id = std::stoull(search.output);
    ASSERT_EQ(desktop->run({"xdotool", "windowfocus", std::to_string(id)}).status, 0);
    std::optional<ForegroundWindow> fg;
    const std::int64_t deadline = monotonic_ms() + 5000;
    // xdotool may return before the focus has moved, so the answer is polled every 20 ms. After a
    // timeout `fg` keeps the last answer, which the checks below then report.
    while (monotonic_ms() < deadline) {
        fg = (*source)->foreground();
        if (fg && fg->id == id) break;
        ::g_usleep(20'000);
    }
    ASSERT_TRUE(fg.has_value());
    EXPECT_EQ(fg->id, id);
    ASSERT_EQ(fg->class_names.size(), 2u);
    EXPECT_EQ(fg->class_names[1], "Tulmo-typing-target");
}

TEST(X11Typer, TurkishLettersAndEmojiArriveAsTyped) {
    START_DESKTOP(desktop, true, false);
    auto target = start_target();
    ASSERT_NE(focused_id(target), 0u);
    // The raw input sees the typed keys as VK_PACKET, never as letters.
    GMainContext* context = g_main_context_new();
    auto loop = MainLoop::create(context);
    g_main_context_unref(context);
    ASSERT_TRUE(loop.has_value());
    std::vector<RawInputEvent> seen;
    // Opened before anything is typed, so that the first key events are not missed.
    auto source = open_x11_input(**loop, {[&](const RawInputEvent& e) { seen.push_back(e); }, {}});
    ASSERT_TRUE(source.has_value()) << source.error().text();
    {
        auto typer = open_x11_typer();
        ASSERT_TRUE(typer.has_value()) << typer.error().text();
        EXPECT_FALSE((*typer)->key_down(0x10));
        EXPECT_EQ((*typer)->type_batch(U"ğş"), 4u);
        // Five characters at two events each; the emoji is one char32_t and counts like any other.
        // With the 4 events of the first batch that makes the 14 awaited below.
        EXPECT_EQ((*typer)->type_batch(U" İı😀a"), 10u);
    }
    // The target prints its text after every change, so shorter lines such as "text ğ" are skipped
    // until the full text comes. The comparison then rules out anything typed after it.
    EXPECT_EQ(target.wait_for("text ğş İı😀a", 5000), "text ğş İı😀a");
    EXPECT_TRUE(spin(**loop, [&] { return seen.size() >= 14; }));
    for (const auto& e : seen) EXPECT_EQ(e.code, 0xE7);
}

TEST(AtspiInspector, FocusedEntryIsAWritableEdit) {
    // This test asks for the session bus too, since accessibility clients find each other through
    // it.
    START_DESKTOP(desktop, true, true);
    auto target = start_target();
    ASSERT_NE(focused_id(target), 0u);
    auto inspector = open_atspi_inspector();
    ASSERT_TRUE(inspector.has_value()) << inspector.error().text();
    // A program registers with the accessibility registry shortly after it
    // maps its window, and the focus moves when the next one comes up.
    auto wait_element = [&](auto accept) {
        std::optional<FocusedElement> element;
        const std::int64_t deadline = monotonic_ms() + 5000;
        while (monotonic_ms() < deadline) {
            auto answer = (*inspector)->focused_element();
            // A failed query and an answer without a focused element both count as "not yet" and
            // are tried again until the deadline.
            if (answer && *answer && accept(**answer)) return std::optional(**answer);
            ::g_usleep(50'000);
        }
        // Never assigned, so a timeout returns an empty optional.
        return element;
    };
    auto writable = wait_element([](const FocusedElement&) { return true; });
    ASSERT_TRUE(writable.has_value());
    EXPECT_EQ(writable->type, FocusedElement::Type::Edit);
    EXPECT_TRUE(writable->has_value);
    EXPECT_EQ(writable->value_read_only, std::optional<bool>(false));
    EXPECT_TRUE(writable->has_text);

    auto readonly_target = start_target(true);
    ASSERT_NE(focused_id(readonly_target), 0u);
    // The first target is still running and may still be reported as focused, so only a read-only
    // element is accepted. An element whose read-only state is unknown does not match either.
    auto readonly = wait_element(
        [](const FocusedElement& e) { return e.value_read_only == std::optional<bool>(true); });
    ASSERT_TRUE(readonly.has_value()) << "the read-only field never showed as focused";
    EXPECT_EQ(readonly->type, FocusedElement::Type::Edit);
}

}  // namespace
}  // namespace tulmo::platform
