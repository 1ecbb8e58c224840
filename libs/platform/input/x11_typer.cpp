#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/fd.h"
#include "platform/input/typer.h"
#include "platform/input/x11_connection.h"
#include "platform/input/x11_headers.h"
#include "platform/input/x11_keymap.h"

namespace tulmo::platform {

using base::fail;

namespace {

// A client resolves a keycode through the mapping it fetches when it handles
// the key, which can be a little after the key was sent; a lent keycode keeps
// its character at least this long after its last use before it is given
// another one or handed back.
constexpr std::int64_t kSettleMs = 40;
// More spare keycodes than this buy nothing: batches are short.
constexpr std::size_t kMaxSlots = 32;

// One typer at a time: typing runs are whole, and lent keycodes never clash.
std::mutex g_typing_mutex;

unsigned long keysym_of(char32_t c) {
    // Latin-1 keysyms are the code points; every other character has the
    // Unicode keysym 0x01000000 + code point.
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
    return 0x01000000UL | c;
}

void sleep_ms(std::int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Slot {
    unsigned keycode = 0;
    char32_t ch = 0;  // 0: nothing lent yet
    std::int64_t last_used = 0;
};

class X11Typer final : public KeyTyper {
  public:
    X11Typer(std::unique_ptr<x11::Connection> connection, std::vector<unsigned> spare)
        : m_lock(g_typing_mutex), m_connection(std::move(connection)) {
        for (unsigned code : spare) m_slots.push_back({code, 0, 0});
        m_keymap.load(m_connection->get());
    }

    ~X11Typer() override {
        std::int64_t last = 0;
        for (const auto& s : m_slots) last = std::max(last, s.last_used);
        sleep_ms(last + kSettleMs - monotonic_ms());
        Display* d = m_connection->get();
        for (const auto& s : m_slots) {
            if (s.ch == 0) continue;
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(d, static_cast<int>(s.keycode), 2, none, 1);
        }
        (void)m_connection->sync_errors();
    }

    bool key_down(std::uint16_t vk) override {
        return !m_connection->dead() && m_keymap.key_down(m_connection->get(), vk);
    }

    std::size_t type_batch(std::u32string_view text) override {
        std::size_t accepted = 0;
        std::size_t i = 0;
        while (i < text.size()) {
            // The longest run from i whose distinct characters fit the slots.
            std::u32string distinct;
            std::size_t j = i;
            for (; j < text.size(); ++j) {
                if (distinct.find(text[j]) != std::u32string::npos) continue;
                if (distinct.size() == m_slots.size()) break;
                distinct.push_back(text[j]);
            }
            lend(distinct);
            accepted += send(text.substr(i, j - i));
            i = j;
        }
        return accepted;
    }

  private:
    Slot* slot_of(char32_t c) {
        for (auto& s : m_slots) {
            if (s.ch == c) return &s;
        }
        return nullptr;
    }

    // Gives every character of `chars` a keycode, taking free slots first,
    // then those unused longest, never one that `chars` itself needs.
    void lend(const std::u32string& chars) {
        Display* d = m_connection->get();
        for (char32_t c : chars) {
            if (slot_of(c)) continue;
            Slot* pick = nullptr;
            for (auto& s : m_slots) {
                if (s.ch != 0 && chars.find(s.ch) != std::u32string::npos) continue;
                if (s.ch == 0) {
                    pick = &s;
                    break;
                }
                if (!pick || s.last_used < pick->last_used) pick = &s;
            }
            if (!pick) continue;  // cannot happen: chars fit the slots
            if (pick->ch != 0) sleep_ms(pick->last_used + kSettleMs - monotonic_ms());
            x11::mark_typing_keycode(pick->keycode);
            KeySym syms[2] = {keysym_of(c), keysym_of(c)};
            XChangeKeyboardMapping(d, static_cast<int>(pick->keycode), 2, syms, 1);
            pick->ch = c;
        }
    }

    std::size_t send(std::u32string_view chunk) {
        Display* d = m_connection->get();
        std::size_t queued = 0;
        for (char32_t c : chunk) {
            Slot* s = slot_of(c);
            if (!s) continue;
            if (XTestFakeKeyEvent(d, s->keycode, True, CurrentTime)) ++queued;
            if (XTestFakeKeyEvent(d, s->keycode, False, CurrentTime)) ++queued;
        }
        auto errors = static_cast<std::size_t>(m_connection->sync_errors());
        if (m_connection->dead()) return 0;
        std::int64_t now = monotonic_ms();
        for (char32_t c : chunk) {
            if (Slot* s = slot_of(c)) s->last_used = now;
        }
        return queued - std::min(queued, errors);
    }

    std::unique_lock<std::mutex> m_lock;
    std::unique_ptr<x11::Connection> m_connection;
    std::vector<Slot> m_slots;
    x11::Keymap m_keymap;
};

std::vector<unsigned> spare_keycodes(Display* d) {
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(d, &min_code, &max_code);
    int per = 0;
    KeySym* syms =
        XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
    std::vector<unsigned> out;
    if (!syms) return out;
    // From the top: the highest keycodes are the least likely to be a real key.
    for (int code = max_code; code >= min_code && out.size() < kMaxSlots; --code) {
        const KeySym* row = syms + static_cast<std::ptrdiff_t>(code - min_code) * per;
        if (std::all_of(row, row + per, [](KeySym s) { return s == NoSymbol; })) {
            out.push_back(static_cast<unsigned>(code));
        }
    }
    XFree(syms);
    return out;
}

}  // namespace

base::Result<std::unique_ptr<KeyTyper>> open_x11_typer() {
    auto connection = TULMO_TRY(x11::Connection::open());
    Display* d = connection->get();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        return fail("X sunucusunda XTest yok");
    }
    auto spare = spare_keycodes(d);
    if (spare.empty()) return fail("klavye eşleminde boş tuş kodu yok");
    return std::unique_ptr<KeyTyper>(new X11Typer(std::move(connection), std::move(spare)));
}

bool FakeTyper::key_down(std::uint16_t vk) {
    std::lock_guard lock(m_mutex);
    return x11::vk_down_in(m_down, vk);
}

std::size_t FakeTyper::type_batch(std::u32string_view text) {
    std::function<void(std::size_t)> hook;
    std::size_t index = 0;
    {
        std::lock_guard lock(m_mutex);
        hook = m_hook;
        index = m_batches.size();
    }
    if (hook) hook(index);
    std::lock_guard lock(m_mutex);
    m_batches.emplace_back(text);
    return std::min(m_limit, 2 * text.size());
}

void FakeTyper::set_down(std::uint16_t vk, bool down) {
    std::lock_guard lock(m_mutex);
    m_down[vk & 0xFF] = down;
}

void FakeTyper::limit_events(std::size_t events) {
    std::lock_guard lock(m_mutex);
    m_limit = events;
}

std::vector<std::u32string> FakeTyper::batches() const {
    std::lock_guard lock(m_mutex);
    return m_batches;
}

void FakeTyper::on_batch(std::function<void(std::size_t index)> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

}  // namespace tulmo::platform
