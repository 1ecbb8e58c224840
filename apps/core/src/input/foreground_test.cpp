#include "input/foreground.h"

#include <gtest/gtest.h>

#include "input/desktop.h"

namespace tulmo::core {
namespace {

using platform::FakeFocusInspector;
using platform::FakeForeground;
using platform::FocusedElement;
using Type = FocusedElement::Type;

// Fakes in place of the desktop, and the watch's flags as at process start.
struct FakeDesktop {
    std::shared_ptr<FakeForeground> foreground = std::make_shared<FakeForeground>();
    std::shared_ptr<FakeFocusInspector> inspector = std::make_shared<FakeFocusInspector>();
    bool inspector_available = true;

    FakeDesktop() {
        set_desktop_services(
            {[this] { return std::static_pointer_cast<platform::ForegroundSource>(foreground); },
             [this]() -> base::Result<std::shared_ptr<platform::FocusInspector>> {
                 if (!inspector_available) return base::fail("erişilebilirlik arayüzü yok");
                 return std::static_pointer_cast<platform::FocusInspector>(inspector);
             },
             []() -> base::Result<std::unique_ptr<platform::KeyTyper>> {
                 return base::fail("yok");
             }});
        focus_watch_wanted().store(true);
        focus_watch_running().store(false);
        typing_now().store(false);
    }
    ~FakeDesktop() {
        set_desktop_services(real_desktop_services());
        focus_watch_running().store(false);
    }
    void window(std::vector<std::string> classes) {
        foreground->set(platform::ForegroundWindow{42, std::move(classes), false});
    }
    void focus(FocusedElement e) { inspector->set(std::optional<FocusedElement>(e)); }
};

FocusedElement element(Type type, bool has_value, std::optional<bool> value_ro, bool has_text,
                       std::optional<bool> range_ro) {
    return {type, has_value, value_ro, has_text, range_ro};
}

TEST(Foreground, KnownTextClasses) {
    for (const char* name : {"gedit", "Navigator", "chromium", "discord", "xterm",
                             "gnome-terminal-server", "libreoffice-writer", "Alacritty"}) {
        EXPECT_TRUE(is_known_text_class(name)) << name;
    }
    for (const char* name : {"", "Gedit ", "XTERM", "steam_app_730", "Tulmo-typing-target"}) {
        EXPECT_FALSE(is_known_text_class(name)) << name;
    }
}

TEST(Foreground, ProbeWithoutTheWatchAnswersFromTheWindowClass) {
    FakeDesktop desk;
    EXPECT_EQ(typing_probe(), 0) << "no window";
    desk.window({"steam_app_730", "steam_app_730"});
    EXPECT_EQ(typing_probe(), 0) << "a game: unknown class, no caret";
    desk.window({"gnome-terminal-server", "Gnome-terminal"});
    EXPECT_EQ(typing_probe(), 1);
    EXPECT_EQ(desk.inspector->queries(), 0) << "the probe never asks the accessibility layer";
}

TEST(Foreground, WatchPassesAskOnlyForKnownClasses) {
    FakeDesktop desk;
    focus_watch_running().store(true);
    struct Case {
        std::vector<std::string> classes;
        base::Result<std::optional<FocusedElement>> answer;
        bool typing;
        const char* what;
    };
    const Case cases[] = {
        {{"gedit"},
         std::optional(element(Type::Edit, true, true, true, true)),
         true,
         "an Edit counts, whatever its state"},
        {{"Navigator"},
         std::optional(element(Type::Document, false, {}, true, false)),
         true,
         "a Document with the Text pattern"},
        {{"Navigator"},
         std::optional(element(Type::Document, false, {}, false, {})),
         false,
         "a Document without it"},
        {{"Navigator"},
         std::optional(element(Type::Other, true, false, true, false)),
         false,
         "a button"},
        {{"Navigator"}, std::optional<FocusedElement>(), false, "nothing focused"},
        {{"Navigator"}, base::fail("zaman aşımı"), false, "a failed query"},
        {{"steam_app_730"},
         std::optional(element(Type::Edit, true, false, true, false)),
         false,
         "an unknown class is not asked"},
    };
    for (const auto& c : cases) {
        desk.window(c.classes);
        desk.inspector->set(c.answer);
        typing_now().store(!c.typing);
        focus_watch_pass(*desk.inspector);
        EXPECT_EQ(typing_now().load(), c.typing) << c.what;
        EXPECT_EQ(typing_probe(), c.typing ? 2 : 3) << c.what;
    }
    EXPECT_EQ(desk.inspector->queries(), 6);

    // Switched off: every pass only clears the answer.
    focus_watch_wanted().store(false);
    desk.window({"gedit"});
    desk.focus(element(Type::Edit, true, false, true, false));
    typing_now().store(true);
    focus_watch_pass(*desk.inspector);
    EXPECT_FALSE(typing_now().load());
    EXPECT_EQ(typing_probe(), 3);
    EXPECT_EQ(desk.inspector->queries(), 6);
}

TEST(Foreground, WatchWithoutAccessibilityIsDownAndTheProbeFallsBack) {
    FakeDesktop desk;
    desk.inspector_available = false;
    desk.window({"gedit"});
    FocusWatch watch;
    EXPECT_FALSE(focus_watch_attach(watch));
    focus_watch_round(watch);
    EXPECT_FALSE(focus_watch_running().load());
    EXPECT_EQ(typing_probe(), 1);
    EXPECT_EQ(desk.inspector->queries(), 0);
    // The same reason again is not logged again.
    const std::string logged = watch.logged;
    EXPECT_NE(logged.find("erişilebilirlik arayüzü yok"), std::string::npos);
    EXPECT_FALSE(focus_watch_attach(watch));
    EXPECT_EQ(watch.logged, logged);

    // The layer comes (a later login): the next round attaches and passes.
    desk.inspector_available = true;
    desk.focus(element(Type::Edit, true, false, true, false));
    EXPECT_TRUE(focus_watch_attach(watch));
    EXPECT_TRUE(watch.logged.empty());
    focus_watch_round(watch);
    EXPECT_EQ(typing_probe(), 2);

    // Its bus goes away: the watch is down with that reason, and the probe
    // answers from the window class again.
    desk.inspector->lose(base::Error("erişilebilirlik arayüzü koptu", "oturum veri yolu kapandı"));
    focus_watch_round(watch);
    EXPECT_FALSE(watch.inspector);
    EXPECT_FALSE(focus_watch_running().load());
    EXPECT_FALSE(typing_now().load());
    EXPECT_EQ(typing_probe(), 1);
    EXPECT_EQ(watch.logged, "erişilebilirlik arayüzü koptu: oturum veri yolu kapandı");
}

TEST(Foreground, WritableTextField) {
    struct Case {
        FocusedElement e;
        bool writable;
        const char* what;
    };
    const Case cases[] = {
        {element(Type::Edit, false, {}, true, {}), true, "an Edit without the Value pattern"},
        {element(Type::Edit, true, false, true, false), true, "a writable Edit"},
        {element(Type::Edit, true, true, true, true), false, "a read-only Edit"},
        {element(Type::Edit, true, {}, true, false), false, "an Edit whose state is unreadable"},
        {element(Type::Other, true, false, false, {}), true, "a writable Value elsewhere"},
        {element(Type::Document, false, {}, true, false), true, "a writable document"},
        {element(Type::Document, false, {}, true, true), false, "a read-only selection"},
        {element(Type::Document, true, true, true, {}), false, "range state unreadable"},
        {element(Type::Other, false, {}, false, {}), false, "no Text pattern"},
    };
    for (const auto& c : cases) EXPECT_EQ(writable_text_field(c.e), c.writable) << c.what;
}

TEST(Foreground, FocusedTextInputAsksOnlyWhenAWindowHasTheFocus) {
    FakeDesktop desk;
    desk.focus(element(Type::Edit, true, false, true, false));
    EXPECT_FALSE(focused_text_input());
    EXPECT_EQ(desk.inspector->queries(), 0);
    desk.window({"Tulmo-typing-target"});  // outside the class table: still asked
    EXPECT_TRUE(focused_text_input());
    desk.inspector->set(base::fail("zaman aşımı"));
    EXPECT_FALSE(focused_text_input());
    desk.inspector_available = false;
    EXPECT_FALSE(focused_text_input());
}

}  // namespace
}  // namespace tulmo::core
