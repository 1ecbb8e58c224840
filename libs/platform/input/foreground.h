#pragma once

// The foreground window and what has the keyboard focus inside it: the
// stand-ins for GetForegroundWindow / GetClassNameW / GetGUIThreadInfo and
// for UI Automation's focused element.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tulmo::platform {

struct ForegroundWindow {
    std::uint64_t id = 0;
    // The names the window's program gives its class: on X11 the two parts of
    // WM_CLASS, instance first ("gedit", "Gedit"); empty when unreadable.
    std::vector<std::string> class_names;
    // Whether the window's thread shows a text caret. X11 has no system caret,
    // so this is always false there.
    bool caret_shown = false;
};

class ForegroundSource {
  public:
    virtual ~ForegroundSource() = default;
    // Nothing when no window has the focus. Callable from any thread.
    virtual std::optional<ForegroundWindow> foreground() = 0;
};

// X11: the window the window manager names in _NET_ACTIVE_WINDOW on the root
// window; without a window manager that sets it, the top-level window that
// holds the input focus (XGetInputFocus). One connection behind a lock.
base::Result<std::unique_ptr<ForegroundSource>> open_x11_foreground();

// The element with the keyboard focus, in the terms of UI Automation's
// control types and patterns, as the accessibility layer describes it.
struct FocusedElement {
    enum class Type : std::uint8_t { Edit, Document, Other };
    Type type = Type::Other;
    // The Value pattern: offered or not, and when offered its read-only state
    // (nothing when that state cannot be read).
    bool has_value = false;
    std::optional<bool> value_read_only;
    // The Text pattern: offered or not, and the read-only state of the range
    // to test (the selection's first range, else the whole text).
    bool has_text = false;
    std::optional<bool> range_read_only;
};

class FocusInspector {
  public:
    virtual ~FocusInspector() = default;
    // The focused element; nothing when no element has the focus; an error
    // for a failed query (also for one the program left unanswered even when
    // asked again: that is not "no element"). May talk to the focused
    // program: never call it where a delay of some milliseconds hurts.
    virtual base::Result<std::optional<FocusedElement>> focused_element() = 0;
    // Handles what the accessibility layer sent meanwhile (change events it
    // asked the programs for). Cheap; call it regularly, also while nothing
    // is queried, or the bus queues the events for us without end. Fails
    // once the connection is lost (the bus went away); every call after
    // that fails too.
    virtual base::Status handle_pending() { return {}; }
};

// AT-SPI2 on the accessibility bus. One process-wide connection (libatspi
// keeps global state); every call is serialised, and the library's bus
// traffic is handled on a context of its own, never on the main loop.
// Before libatspi is touched the session bus is probed with a short time-out
// (libatspi would abort on one that is gone or refuses us). Fails when no
// session bus or accessibility bus can be reached; that failure is answered
// again for a minute, then the next call tries anew. A connection that was
// lost (see handle_pending) stays lost for the run.
base::Result<std::shared_ptr<FocusInspector>> open_atspi_inspector();

// Test fakes: whatever the test sets, with a count of the questions asked.
class FakeForeground final : public ForegroundSource {
  public:
    void set(std::optional<ForegroundWindow> window);
    std::optional<ForegroundWindow> foreground() override;
    int queries() const;

  private:
    mutable std::mutex m_mutex;
    std::optional<ForegroundWindow> m_window;
    int m_queries = 0;
};

class FakeFocusInspector final : public FocusInspector {
  public:
    void set(base::Result<std::optional<FocusedElement>> answer);
    base::Result<std::optional<FocusedElement>> focused_element() override;
    // From now on handle_pending fails with `why`, as after a lost bus.
    void lose(base::Error why);
    base::Status handle_pending() override;
    int queries() const;

  private:
    mutable std::mutex m_mutex;
    base::Result<std::optional<FocusedElement>> m_answer{std::nullopt};
    std::optional<base::Error> m_lost;
    int m_queries = 0;
};

}  // namespace tulmo::platform
