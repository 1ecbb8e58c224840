#include "platform/input/global_hotkey.h"

#include <array>
#include <vector>

#include "platform/input/x11_connection.h"
#include "platform/input/x11_headers.h"
#include "platform/input/x11_keymap.h"

namespace tulmo::platform {

bool FakeGlobalHotkey::set(std::optional<GlobalKey> key) {
    m_key.reset();
    if (!key) return true;
    if (m_refuse_next) {
        m_refuse_next = false;
        return false;
    }
    m_key = key;
    return true;
}

int FakeGlobalHotkey::dispatch() { return std::exchange(m_pending, 0); }

void FakeGlobalHotkey::press() {
    if (m_key) ++m_pending;
}

namespace {

class X11GlobalHotkey final : public GlobalHotkey {
  public:
    explicit X11GlobalHotkey(std::unique_ptr<x11::Connection> connection)
        : m_x(std::move(connection)) {
        Display* d = m_x->get();
        m_root = DefaultRootWindow(d);
        Bool supported = False;
        // Repeats then come as presses without releases, so a held key is
        // told from a new press.
        XkbSetDetectableAutoRepeat(d, True, &supported);
        m_keymap.load(d);
        read_modifier_bits();
    }
    ~X11GlobalHotkey() override { ungrab(); }

    int fd() const override { return m_x->fd(); }
    bool dead() const override { return m_x->dead(); }
    std::optional<GlobalKey> current() const override { return m_key; }

    bool set(std::optional<GlobalKey> key) override {
        ungrab();
        m_key.reset();
        if (!key || m_x->dead()) return !key;
        if (!grab(*key)) return false;
        m_key = key;
        return true;
    }

    int dispatch() override {
        Display* d = m_x->get();
        int presses = 0;
        while (!m_x->dead() && XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == MappingNotify) {
                XRefreshKeyboardMapping(&ev.xmapping);
                if (ev.xmapping.request == MappingKeyboard ||
                    ev.xmapping.request == MappingModifier) {
                    m_keymap.load(d);
                    read_modifier_bits();
                    const auto key = m_key;
                    (void)set(key);
                }
            } else if (ev.type == KeyPress || ev.type == KeyRelease) {
                const unsigned kc = ev.xkey.keycode;
                if (kc >= m_down.size() || !grabbed(kc)) continue;
                if (ev.type == KeyPress) {
                    if (!m_down[kc]) ++presses;
                    m_down[kc] = true;
                } else {
                    m_down[kc] = false;
                }
            }
        }
        return presses;
    }

  private:
    bool grabbed(unsigned kc) const {
        for (unsigned g : m_grabbed_codes) {
            if (g == kc) return true;
        }
        return false;
    }

    // The modifier bits the server's modifier map gives a keysym's keys.
    unsigned bits_of(XModifierKeymap* map, std::initializer_list<KeySym> syms) {
        Display* d = m_x->get();
        unsigned bits = 0;
        for (int mod = 0; mod < 8; ++mod) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode kc = map->modifiermap[mod * map->max_keypermod + i];
                if (kc == 0) continue;
                for (KeySym s : syms) {
                    if (XkbKeycodeToKeysym(d, kc, 0, 0) == s) bits |= 1U << mod;
                }
            }
        }
        return bits;
    }

    void read_modifier_bits() {
        XModifierKeymap* map = XGetModifierMapping(m_x->get());
        if (!map) return;
        m_alt = bits_of(map, {XK_Alt_L, XK_Alt_R});
        m_super = bits_of(map, {XK_Super_L, XK_Super_R});
        m_numlock = bits_of(map, {XK_Num_Lock});
        XFreeModifiermap(map);
        if (m_alt == 0) m_alt = Mod1Mask;
        if (m_super == 0) m_super = Mod4Mask;
    }

    bool grab(const GlobalKey& key) {
        Display* d = m_x->get();
        unsigned mods = 0;
        if (key.ctrl) mods |= ControlMask;
        if (key.shift) mods |= ShiftMask;
        if (key.alt) mods |= m_alt;
        if (key.win) mods |= m_super;
        const auto codes = m_keymap.keycodes(key.vk);
        if (codes.empty()) return false;
        const std::array<unsigned, 4> locks = {0U, unsigned(LockMask), m_numlock,
                                               m_numlock | unsigned(LockMask)};
        (void)m_x->sync_errors();  // earlier failures are not this grab's
        for (unsigned kc : codes) {
            for (unsigned lock : locks) {
                XGrabKey(d, int(kc), mods | lock, m_root, False, GrabModeAsync, GrabModeAsync);
            }
        }
        m_grabbed_codes = codes;
        m_grabbed_mods = mods;
        m_locks = locks;
        if (m_x->sync_errors() > 0) {
            // Another client holds it (BadAccess): nothing of ours stays.
            ungrab();
            return false;
        }
        return true;
    }

    void ungrab() {
        if (m_grabbed_codes.empty() || m_x->dead()) {
            m_grabbed_codes.clear();
            return;
        }
        Display* d = m_x->get();
        for (unsigned kc : m_grabbed_codes) {
            for (unsigned lock : m_locks) XUngrabKey(d, int(kc), m_grabbed_mods | lock, m_root);
        }
        (void)m_x->sync_errors();
        m_grabbed_codes.clear();
        m_down.fill(false);
    }

    std::unique_ptr<x11::Connection> m_x;
    Window m_root = 0;
    x11::Keymap m_keymap;
    unsigned m_alt = Mod1Mask;
    unsigned m_super = Mod4Mask;
    unsigned m_numlock = 0;
    std::optional<GlobalKey> m_key;
    std::vector<unsigned> m_grabbed_codes;
    unsigned m_grabbed_mods = 0;
    std::array<unsigned, 4> m_locks{};
    std::array<bool, 256> m_down{};
};

}  // namespace

base::Result<std::unique_ptr<GlobalHotkey>> open_x11_global_hotkey() {
    auto connection = TULMO_TRY(x11::Connection::open());
    return std::unique_ptr<GlobalHotkey>(new X11GlobalHotkey(std::move(connection)));
}

}  // namespace tulmo::platform
