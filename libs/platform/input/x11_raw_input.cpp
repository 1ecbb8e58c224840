#include <poll.h>

#include "platform/input/input_source.h"
#include "platform/input/x11_connection.h"
#include "platform/input/x11_headers.h"
#include "platform/input/x11_keymap.h"
#include "platform/main_loop.h"

namespace tulmo::platform {

using base::fail;

namespace {

// X button numbers of the buttons hotkeys can use: 2 middle, 8 back, 9 forward.
std::uint8_t hotkey_button(int x_button) {
    switch (x_button) {
        case 2:
            return 3;
        case 8:
            return 4;
        case 9:
            return 5;
        default:
            return 0;
    }
}

class X11InputSource final : public InputSource {
  public:
    X11InputSource(std::unique_ptr<x11::Connection> connection, int xi_opcode,
                   InputHandlers handlers)
        : m_connection(std::move(connection)),
          m_xi_opcode(xi_opcode),
          m_handlers(std::move(handlers)) {
        m_keymap.load(m_connection->get());
    }

    void watch(MainLoop& loop) {
        m_watch = loop.watch_fd(m_connection->fd(), POLLIN, [this](short) {
            drain();
            // A lost server: its socket stays readable for ever.
            return !m_connection->dead();
        });
        // Events read along with the set-up replies wait in Xlib's queue.
        drain();
    }

    bool key_down(std::uint16_t vk) override {
        return !m_connection->dead() && m_keymap.key_down(m_connection->get(), vk);
    }

  private:
    // Handles everything Xlib has or can read without blocking. A handler may
    // make round trips (key_down), which queue further events; the loop takes
    // those too before it goes back to waiting on the socket.
    void drain() {
        Display* d = m_connection->get();
        while (!m_connection->dead() && XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                m_keymap.load(d);
                continue;
            }
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != m_xi_opcode) continue;
            if (!XGetEventData(d, cookie)) continue;
            auto* raw = static_cast<XIRawEvent*>(cookie->data);
            RawInputEvent out;
            bool have = false;
            switch (cookie->evtype) {
                case XI_RawKeyPress:
                case XI_RawKeyRelease: {
                    auto code = static_cast<unsigned>(raw->detail);
                    out.kind = RawInputEvent::Kind::Key;
                    out.code = x11::typing_keycode(code) ? x11::kVkPacket : m_keymap.vk(code);
                    out.down = cookie->evtype == XI_RawKeyPress;
                    have = out.code != 0;
                    break;
                }
                case XI_RawButtonPress:
                case XI_RawButtonRelease:
                    out.kind = RawInputEvent::Kind::Button;
                    out.code = hotkey_button(raw->detail);
                    out.down = cookie->evtype == XI_RawButtonPress;
                    have = out.code != 0;
                    break;
                default:
                    break;
            }
            XFreeEventData(d, cookie);
            if (have && m_handlers.on_input) m_handlers.on_input(out);
        }
    }

    std::unique_ptr<x11::Connection> m_connection;
    int m_xi_opcode = 0;
    InputHandlers m_handlers;
    x11::Keymap m_keymap;
    FdWatch m_watch;
};

}  // namespace

base::Result<std::unique_ptr<InputSource>> open_x11_input(MainLoop& loop, InputHandlers handlers) {
    auto connection = TULMO_TRY(x11::Connection::open());
    Display* d = connection->get();
    int opcode = 0, first_event = 0, first_error = 0;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &first_event, &first_error)) {
        return fail(base::Error("ham girdi kaydı", "X sunucusunda XInput yok"));
    }
    // 2.1 is where raw events reach the root window even while another
    // client holds a grab (a game, a menu).
    int major = 2, minor = 2;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        return fail(base::Error("ham girdi kaydı",
                                fmt::format("XInput {}.{} ham olayları vermiyor", major, minor)));
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    if (connection->sync_errors() > 0) {
        return fail(base::Error("ham girdi kaydı", "X sunucusu ham olay seçimini reddetti"));
    }
    auto source =
        std::make_unique<X11InputSource>(std::move(connection), opcode, std::move(handlers));
    source->watch(loop);
    return std::unique_ptr<InputSource>(std::move(source));
}

void FakeInputSource::key(std::uint16_t vk, bool down) {
    set_live(vk, down);
    if (m_handlers.on_input) m_handlers.on_input({RawInputEvent::Kind::Key, vk, down});
}

void FakeInputSource::button(std::uint8_t number, bool down) {
    if (m_handlers.on_input) m_handlers.on_input({RawInputEvent::Kind::Button, number, down});
}

void FakeInputSource::session(std::uint32_t code) {
    if (m_handlers.on_session) m_handlers.on_session(code);
}

void FakeInputSource::set_live(std::uint16_t vk, bool down) { m_live[vk & 0xFF] = down; }

bool FakeInputSource::key_down(std::uint16_t vk) { return x11::vk_down_in(m_live, vk); }

}  // namespace tulmo::platform
