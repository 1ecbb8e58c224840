#include <mutex>

#include "platform/input/foreground.h"
#include "platform/input/x11_connection.h"
#include "platform/input/x11_headers.h"

namespace tulmo::platform {

namespace {

class X11Foreground final : public ForegroundSource {
  public:
    explicit X11Foreground(std::unique_ptr<x11::Connection> connection)
        : m_connection(std::move(connection)) {
        m_active_atom = XInternAtom(m_connection->get(), "_NET_ACTIVE_WINDOW", False);
    }

    std::optional<ForegroundWindow> foreground() override {
        std::lock_guard lock(m_mutex);
        if (m_connection->dead()) return std::nullopt;
        Display* d = m_connection->get();
        std::optional<Window> window;
        if (auto active = active_window(d)) {
            if (*active != None) window = *active;
        } else {
            window = focus_window(d);
        }
        ForegroundWindow out;
        if (window) {
            out.id = *window;
            out.class_names = class_names(d, *window);
        }
        // Errors of a window that vanished meanwhile are dropped here.
        (void)m_connection->sync_errors();
        if (!window) return std::nullopt;
        return out;
    }

  private:
    // The window manager's answer: nothing when no window manager sets the
    // property, None (0) when it says that no window is active.
    std::optional<Window> active_window(Display* d) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int status = XGetWindowProperty(d, DefaultRootWindow(d), m_active_atom, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &after, &data);
        std::optional<Window> out;
        if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data) {
            out = *reinterpret_cast<Window*>(data);
        }
        if (data) XFree(data);
        return out;
    }

    // Without a window manager: the focus window, or the first of its
    // ancestors that carries a WM_CLASS (the program's top-level window).
    std::optional<Window> focus_window(Display* d) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == None || focus == PointerRoot) return std::nullopt;
        Window root = DefaultRootWindow(d);
        for (Window w = focus; w != None && w != root;) {
            XClassHint hint{};
            if (XGetClassHint(d, w, &hint)) {
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
                return w;
            }
            Window r = None, parent = None;
            Window* children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, w, &r, &parent, &children, &n)) break;
            if (children) XFree(children);
            w = parent;
        }
        return focus;
    }

    static std::vector<std::string> class_names(Display* d, Window w) {
        std::vector<std::string> out;
        XClassHint hint{};
        if (!XGetClassHint(d, w, &hint)) return out;
        if (hint.res_name) {
            out.emplace_back(hint.res_name);
            XFree(hint.res_name);
        }
        if (hint.res_class) {
            out.emplace_back(hint.res_class);
            XFree(hint.res_class);
        }
        return out;
    }

    std::mutex m_mutex;
    std::unique_ptr<x11::Connection> m_connection;
    Atom m_active_atom = None;
};

}  // namespace

base::Result<std::unique_ptr<ForegroundSource>> open_x11_foreground() {
    auto connection = TULMO_TRY(x11::Connection::open());
    return std::unique_ptr<ForegroundSource>(new X11Foreground(std::move(connection)));
}

void FakeForeground::set(std::optional<ForegroundWindow> window) {
    std::lock_guard lock(m_mutex);
    m_window = std::move(window);
}

std::optional<ForegroundWindow> FakeForeground::foreground() {
    std::lock_guard lock(m_mutex);
    ++m_queries;
    return m_window;
}

int FakeForeground::queries() const {
    std::lock_guard lock(m_mutex);
    return m_queries;
}

void FakeFocusInspector::set(base::Result<std::optional<FocusedElement>> answer) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

base::Result<std::optional<FocusedElement>> FakeFocusInspector::focused_element() {
    std::lock_guard lock(m_mutex);
    ++m_queries;
    return m_answer;
}

void FakeFocusInspector::lose(base::Error why) {
    std::lock_guard lock(m_mutex);
    m_lost = std::move(why);
}

base::Status FakeFocusInspector::handle_pending() {
    std::lock_guard lock(m_mutex);
    if (m_lost) return base::fail(*m_lost);
    return {};
}

int FakeFocusInspector::queries() const {
    std::lock_guard lock(m_mutex);
    return m_queries;
}

}  // namespace tulmo::platform
