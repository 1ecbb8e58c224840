#include "platform/input/x11_connection.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/fd.h"
#include "platform/input/x11_headers.h"

namespace tulmo::platform::x11 {

namespace {

struct Registered {
    Display* display;
    int errors;
    bool dead;
};

// Guards the registry and the counters; the handler runs on whichever thread
// reads the failing reply, under Xlib's own lock of that display.
std::mutex g_mutex;
// Never destroyed: a detached thread (the clipboard's) keeps asking about
// its connection while the process runs its exit-time destructors.
std::vector<Registered>& registered() {
    static auto* list = new std::vector<Registered>;
    return *list;
}
XErrorHandler g_previous = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_mutex);
        for (auto& r : registered()) {
            if (r.display == display) {
                ++r.errors;
                return 0;
            }
        }
    }
    // Not one of ours: whoever handled it before decides.
    return g_previous ? g_previous(display, event) : 0;
}

// The connection broke (the X server went away): Xlib would end the
// process here; ours only marks the connection dead, and every later call
// on it returns at once.
void on_io_exit(Display* display, void*) {
    std::lock_guard lock(g_mutex);
    for (auto& r : registered()) {
        if (r.display == display) r.dead = true;
    }
}

// Xlib's default I/O error handler prints a line and ends the process
// before the exit handler below is ever reached: for our connections it
// only returns, the exit handler marks them dead.
XIOErrorHandler g_previous_io = nullptr;
bool g_io_handler_set = false;

int on_io_error(Display* display) {
    {
        std::lock_guard lock(g_mutex);
        for (auto& r : registered()) {
            if (r.display == display) return 0;
        }
    }
    return g_previous_io ? g_previous_io(display) : 0;
}

// Puts our handler back in front when somebody (GDK opening its display)
// replaced it; the replaced one becomes the handler for the other displays.
// Called with g_mutex held.
void assert_handler() {
    XErrorHandler current = XSetErrorHandler(on_x_error);
    if (current != on_x_error) g_previous = current;
}

}  // namespace

std::mutex& display_open_mutex() {
    static std::mutex m;
    return m;
}

bool display_named() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

std::optional<std::string> display_unreachable() {
    auto connection = Connection::open();
    if (!connection) return connection.error().text();
    return std::nullopt;
}

base::Result<std::unique_ptr<Connection>> Connection::open() {
    if (!display_named()) return base::fail("ekran yok (DISPLAY boş)");
    std::unique_lock opening(display_open_mutex());
    Display* display = XOpenDisplay(nullptr);
    if (!display) return base::fail("X ekranına bağlanılamadı ({})", std::getenv("DISPLAY"));
    (void)set_cloexec(ConnectionNumber(display), true);
    {
        std::lock_guard lock(g_mutex);
        assert_handler();
        if (!g_io_handler_set) {
            g_previous_io = XSetIOErrorHandler(on_io_error);
            g_io_handler_set = true;
        }
        registered().push_back({display, 0, false});
    }
    XSetIOErrorExitHandler(display, on_io_exit, nullptr);
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display) : m_display(display) {}

Connection::~Connection() {
    // Closed while still registered, so its last errors are still ours; the
    // oldest entry for this address is this connection's.
    XCloseDisplay(m_display);
    std::lock_guard lock(g_mutex);
    auto& list = registered();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->display == m_display) {
            list.erase(it);
            break;
        }
    }
}

int Connection::fd() const { return ConnectionNumber(m_display); }

bool Connection::dead() const {
    std::lock_guard lock(g_mutex);
    for (const auto& r : registered()) {
        if (r.display == m_display) return r.dead;
    }
    return true;
}

int Connection::sync_errors() {
    {
        std::lock_guard lock(g_mutex);
        assert_handler();
    }
    XSync(m_display, False);
    std::lock_guard lock(g_mutex);
    for (auto& r : registered()) {
        if (r.display == m_display) return std::exchange(r.errors, 0);
    }
    return 0;
}

}  // namespace tulmo::platform::x11
