/*
 * Turns raw key and button events into hotkey presses and releases, and wires an input source to
 * that logic. An event enters through apply, which refuses nested calls, and goes on to apply_one,
 * which updates the modifier flags or the held list before it calls the sink. session_event
 * empties that same state when releases may have been missed. create_raw_input_window builds the
 * state first and the source second, because the source's handlers point at the state while the
 * state asks the source about live keys.
 */
#include "input/raw_input.h"

#include <chrono>

#include "base/log.h"
#include "platform/input/x11_connection.h"
#include "platform/main_loop.h"

#include "input/hotkey_dispatch.h"

namespace tulmo::core {

namespace {

// A held key's next down counts again after this long (its release was
// lost); a modifier flag is checked against the keyboard after this long
// without any modifier event.
constexpr std::uint64_t kStaleMs = 1500;

enum class Modifier { None, Shift, Ctrl, Alt, Win };

Modifier modifier_of(std::uint16_t vk) {
    switch (vk) {
        case 0x10:
        case 0xA0:
        case 0xA1:
            return Modifier::Shift;
        case 0x11:
        case 0xA2:
        case 0xA3:
            return Modifier::Ctrl;
        case 0x12:
        case 0xA4:
        case 0xA5:
            return Modifier::Alt;
        case 0x5B:
        case 0x5C:
            return Modifier::Win;
        default:
            return Modifier::None;
    }
}

// Clamped because the subtraction is unsigned: with now 100 and then 130 it would wrap to a huge
// age and make a fresh key look stale; here it gives 0.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// Session-change codes that may have swallowed key releases: console and
// remote connect and disconnect, logon, lock, unlock (not logoff).
bool clears_keys(std::uint32_t code) { return (code >= 1 && code <= 5) || code == 7 || code == 8; }

}  // namespace

std::uint64_t raw_input_clock_ms() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point zero = Clock::now();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - zero).count());
}

RawInputState::RawInputState(Sink sink, LiveKey live_key, Clock clock)
    : m_sink(std::move(sink)), m_live_key(std::move(live_key)), m_clock(std::move(clock)) {}

void RawInputState::apply(const platform::RawInputEvent& event) {
    if (m_busy) return;
    m_busy = true;
    apply_one(event);
    m_busy = false;
}

void RawInputState::repair_stuck_modifiers() {
    // Only clears: a flag stays set when its key is down now.
    if (m_ctrl && !m_live_key(0x11)) m_ctrl = false;
    if (m_shift && !m_live_key(0x10)) m_shift = false;
    if (m_alt && !m_live_key(0x12)) m_alt = false;
    // Win is asked for by both side codes, so its flag goes only when neither key is down; the
    // other groups are asked for by one generic code.
    if (m_win && !m_live_key(0x5B) && !m_live_key(0x5C)) m_win = false;
}

void RawInputState::apply_one(const platform::RawInputEvent& event) {
    const bool key = event.kind == platform::RawInputEvent::Kind::Key;
    if (key && (event.code == 0 || event.code == 0xFF)) return;
    const std::uint64_t now = m_clock();
    // Runs before the event is applied, so a press already carries the repaired flags. The repair
    // does not touch m_last_modifier_ms: while a modifier is really held without events, each
    // later down asks the keyboard again.
    if (event.down && (m_ctrl || m_shift || m_alt || m_win) &&
        since(now, m_last_modifier_ms) > kStaleMs) {
        repair_stuck_modifiers();
    }
    if (key) {
        Modifier m = modifier_of(event.code);
        if (m != Modifier::None) {
            switch (m) {
                case Modifier::Shift:
                    m_shift = event.down;
                    break;
                case Modifier::Ctrl:
                    m_ctrl = event.down;
                    break;
                case Modifier::Alt:
                    m_alt = event.down;
                    break;
                case Modifier::Win:
                    m_win = event.down;
                    break;
                case Modifier::None:
                    break;
            }
            m_last_modifier_ms = now;
            // Only the release of a modifier reaches the sink. Returning here keeps modifiers out
            // of m_held, so the repeat rule below does not apply to them.
            if (!event.down) m_sink(HotkeyRelease{HotkeyTrigger::key(event.code)});
            return;
        }
    }
    const HotkeyTrigger trigger = key ? HotkeyTrigger::key(event.code)
                                      : HotkeyTrigger::mouse(static_cast<std::uint8_t>(event.code));
    auto held = std::find_if(m_held.begin(), m_held.end(),
                             [&](const auto& h) { return h.first == trigger; });
    if (!event.down) {
        // The entry goes before the sink runs. A release with no entry, such as one after a
        // session event cleared the list, is still sent.
        if (held != m_held.end()) m_held.erase(held);
        m_sink(HotkeyRelease{trigger});
        return;
    }
    bool press = true;
    if (held != m_held.end()) {
        // Every repeat renews the stored time, so the age counts from the last down, not the
        // first: a key repeating each 33 ms stays silent however long it is held. A gap of 1500 ms
        // is still a repeat, 1501 ms is a press.
        const std::uint64_t previous = std::exchange(held->second, now);
        press = !key || since(now, previous) > kStaleMs;
    } else {
        m_held.emplace_back(trigger, now);
    }
    if (press) m_sink(HotkeyPress{Hotkey{m_ctrl, m_shift, m_alt, m_win, trigger}});
}

void RawInputState::session_event(std::uint32_t code) {
    if (!clears_keys(code) || m_busy) return;
    // Taken before the clearing below, since it decides the log line's ending. No releases are
    // sent for the keys that are dropped.
    const bool any = !m_held.empty() || m_ctrl || m_shift || m_alt || m_win;
    m_held.clear();
    m_ctrl = m_shift = m_alt = m_win = false;
    base::logf("kısayollar: oturum olayı {}{}", code, any ? ", takılı tuşlar temizlendi" : "");
}

base::Result<std::unique_ptr<RawInputWindow>> create_raw_input_window(
    platform::MainLoop& loop, RawInputState::Sink sink, RawInputWindow::SourceFactory factory) {
    std::unique_ptr<RawInputWindow> window(new RawInputWindow());
    if (!factory) {
        if (auto why = platform::x11::display_unreachable()) {
            // The window returned here has neither state nor source, so both accessors give null.
            base::logf("kısayollar: {}; kısayollar çalışmayacak", *why);
            return window;
        }
    }
    RawInputWindow* self = window.get();
    // m_source is looked up at call time, as it does not exist yet. The raw pointer stays good
    // when the unique_ptr is returned, because the window itself does not move.
    window->m_state = std::make_unique<RawInputState>(std::move(sink), [self](std::uint16_t vk) {
        return self->m_source ? self->m_source->key_down(vk) : false;
    });
    // The handlers keep this raw pointer. m_state is declared before m_source and m_session, so it
    // is destroyed after them; that member order must stay.
    RawInputState* state = window->m_state.get();
    platform::InputHandlers handlers{[state](const platform::RawInputEvent& e) { state->apply(e); },
                                     [state](std::uint32_t code) { state->session_event(code); }};
    if (factory) {
        window->m_source = TULMO_TRY(factory(handlers));
        return window;
    }
    window->m_source = TULMO_TRY(platform::open_x11_input(loop, handlers));
    auto session = platform::watch_login_session(handlers.on_session);
    if (session) {
        window->m_session = std::move(*session);
    } else {
        base::logf(
            "kısayollar: oturum bildirimi alınamadı ({}); takılı tuş yalnız zamanla temizlenir",
            session.error().text());
    }
    return window;
}

base::Result<std::unique_ptr<RawInputWindow>> create_raw_input_window(
    platform::MainLoop& loop, std::shared_ptr<HotkeyController> controller) {
    // The captured shared_ptr keeps the controller alive as long as the sink exists.
    return create_raw_input_window(
        loop, [controller](const HotkeyEvent& event) { hotkey_event_callback(controller, event); });
}

}  // namespace tulmo::core
