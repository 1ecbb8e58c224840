#include "input/foreground.h"

#include <chrono>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/thread.h"

#include "input/desktop.h"

namespace tulmo::core {

namespace {

// Once every 200 ms: quick enough to follow the user from a game to a chat
// box, rare enough that the accessibility queries cost nothing noticeable.
constexpr auto kWatchPeriod = std::chrono::milliseconds(200);

// The programs whose focused element is worth asking about.
constexpr std::string_view kTextClasses[] = {
    // text editors (Notepad)
    "gedit", "org.gnome.TextEditor", "gnome-text-editor", "mousepad", "kate", "kwrite", "pluma",
    "xed", "leafpad", "geany",
    // word processors (Word)
    "libreoffice", "libreoffice-writer", "soffice",
    // browsers and programs on web engines
    "Navigator", "firefox", "firefox-esr", "chromium", "google-chrome", "microsoft-edge",
    "brave-browser", "vivaldi-stable", "discord", "slack", "signal", "telegram-desktop",
    "TelegramDesktop", "element", "code", "thunderbird",
    // consoles and terminals
    "xterm", "gnome-terminal-server", "konsole", "xfce4-terminal", "lxterminal", "mate-terminal",
    "tilix", "terminator", "Alacritty", "kitty", "foot"};

struct Facts {
    bool window = false;  // some window has the focus
    ForegroundFacts facts;
};

Facts facts_now() {
    Facts out;
    auto source = desktop_services().foreground();
    if (!source) return out;
    auto fg = source->foreground();
    if (!fg) return out;
    out.window = true;
    for (const auto& name : fg->class_names) {
        if (is_known_text_class(name)) out.facts.known_class = true;
    }
    out.facts.caret_shown = fg->caret_shown;
    return out;
}

bool watch_says_typing(const base::Result<std::optional<platform::FocusedElement>>& answer) {
    if (!answer || !*answer) return false;
    const auto& e = **answer;
    using Type = platform::FocusedElement::Type;
    return e.type == Type::Edit || (e.type == Type::Document && e.has_text);
}

}  // namespace

bool is_known_text_class(std::string_view name) {
    for (auto known : kTextClasses) {
        if (known == name) return true;
    }
    return false;
}

ForegroundFacts foreground_class_test() { return facts_now().facts; }

std::atomic<bool>& focus_watch_wanted() {
    static std::atomic<bool> flag{true};
    return flag;
}

std::atomic<bool>& focus_watch_running() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<bool>& typing_now() {
    static std::atomic<bool> flag{false};
    return flag;
}

void spawn_focus_watch() { (void)base::Thread::spawn_detached("tulmo-focus", focus_watch_loop); }

void focus_watch_loop() {
    FocusWatch watch;
    for (;;) {
        (void)focus_watch_attach(watch);
        std::this_thread::sleep_for(kWatchPeriod);
        focus_watch_round(watch);
    }
}

bool focus_watch_attach(FocusWatch& watch) {
    if (watch.inspector) return true;
    // The inspector answers a failed attach again for a minute without
    // trying, so asking on every round costs nothing.
    auto opened = desktop_services().inspector();
    if (!opened) {
        focus_watch_down(watch, opened.error());
        return false;
    }
    watch.inspector = std::move(*opened);
    if (!watch.logged.empty())
        base::log_line("erişilebilirlik: bağlandı; yazmayı fark etme ve metin yazma açık");
    watch.logged.clear();
    focus_watch_running().store(true);
    return true;
}

void focus_watch_round(FocusWatch& watch) {
    if (!watch.inspector) return;
    if (auto pass = focus_watch_pass(*watch.inspector); !pass) {
        watch.inspector.reset();
        focus_watch_down(watch, pass.error());
    }
}

void focus_watch_down(FocusWatch& watch, const base::Error& why) {
    focus_watch_running().store(false);
    typing_now().store(false);
    // One line per reason: the retries of the same failure stay quiet.
    const std::string text = why.text();
    if (text == watch.logged) return;
    watch.logged = text;
    base::logf("erişilebilirlik: {}; yazmayı fark etme ve metin yazma kapalı", text);
}

base::Status focus_watch_pass(platform::FocusInspector& inspector) {
    TULMO_TRY(inspector.handle_pending());
    if (!focus_watch_wanted().load()) {
        typing_now().store(false);
        return {};
    }
    ForegroundFacts facts = foreground_class_test();
    if (facts.known_class) {
        typing_now().store(watch_says_typing(inspector.focused_element()));
    } else {
        typing_now().store(facts.caret_shown);
    }
    return {};
}

int typing_probe() {
    if (focus_watch_running().load()) return typing_now().load() ? 2 : 3;
    ForegroundFacts facts = foreground_class_test();
    return facts.known_class || facts.caret_shown ? 1 : 0;
}

bool writable_text_field(const platform::FocusedElement& e) {
    using Type = platform::FocusedElement::Type;
    if (e.type == Type::Edit) {
        if (!e.has_value) return true;
        return e.value_read_only == std::optional<bool>(false);
    }
    if (e.has_value && e.value_read_only == std::optional<bool>(false)) return true;
    if (!e.has_text) return false;
    return e.range_read_only == std::optional<bool>(false);
}

bool focused_text_input() {
    if (!facts_now().window) return false;
    auto inspector = desktop_services().inspector();
    if (!inspector) return false;
    auto answer = (*inspector)->focused_element();
    if (!answer || !*answer) return false;
    return writable_text_field(**answer);
}

}  // namespace tulmo::core
