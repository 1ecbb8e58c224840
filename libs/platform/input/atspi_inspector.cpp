// The focused element through AT-SPI2. UI Automation's terms map onto the
// accessibility roles and states like this:
//   Edit      entries, password fields, text views and edit bars
//   Document  document frames (text, web, e-mail) and terminals
//   Value     the Edit types always; others when they offer EditableText;
//             read-only unless the EDITABLE state is set (or READ_ONLY is)
//   Text      the Text interface; the range's read-only state is the text
//             attribute "editable" at the selection (or the start) where the
//             toolkit reports one, else the element's EDITABLE state
// The focused element is the one with the FOCUSED state inside the active
// window (ACTIVE state) of the applications on the desktop.

#include <atomic>
#include <mutex>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include "base/clock.h"
#include "platform/input/foreground.h"
#include "platform/input/session_bus.h"
#include "platform/input/x11_connection.h"

namespace tulmo::platform {

using base::fail;

namespace {

// A query answers within this or counts as failed: a program that hangs must
// not stall the focus watch for long.
constexpr int kCallTimeoutMs = 800;
// A call that lasted at least the time-out less this went unanswered.
constexpr int kTimeoutSlackMs = 20;
// Where a toolkit offers no Collection interface, a walk over the active
// window looks for the focused element, bounded so a huge document stays cheap.
constexpr int kWalkLimit = 600;
// A query in which some call went unanswered is asked again, at least once
// and then until this much time has gone by. A GTK program can leave a
// question that came while it handled a key event of its own (the hotkey's
// release, a typed key) unread until more traffic comes on that connection:
// a new asking is that traffic. On a busy machine each asking can take
// seconds (every hop is a process waiting for a core), and a dictation typed
// a few seconds late is better than one put on the clipboard.
constexpr int kMinQueryAttempts = 2;
constexpr std::int64_t kQueryBudgetMs = 6000;
// The session bus answers a Hello within this, or counts as gone.
constexpr int kProbeTimeoutMs = 2000;
// A failed attach is tried again on a use at most this often: a bus that
// comes up later (a login after the core started) is found, and a missing
// one costs one probe a minute.
constexpr std::int64_t kRetryMs = 60'000;

std::mutex g_mutex;  // every libatspi call, the context's iteration included
GMainContext* g_context = nullptr;
// Set (under g_mutex) when a call of the current query got no answer, so
// that a missing answer is not taken for "no such element".
bool g_unanswered = false;

template <class T>
struct Ref {
    T* p = nullptr;
    explicit Ref(T* ptr = nullptr) : p(ptr) {}
    Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            if (p) g_object_unref(p);
            p = std::exchange(o.p, nullptr);
        }
        return *this;
    }
    ~Ref() {
        if (p) g_object_unref(p);
    }
    explicit operator bool() const { return p != nullptr; }
};

struct DbusErrorText {
    DBusError e;
    DbusErrorText() { dbus_error_init(&e); }
    ~DbusErrorText() { dbus_error_free(&e); }
    std::string text() const { return e.message ? e.message : "?"; }
};

void clear(GError*& error) {
    if (error) g_error_free(error);
    error = nullptr;
}

// Clears the error, noting that the query missed an answer.
void note(GError*& error) {
    if (error) g_unanswered = true;
    clear(error);
}

// The element's states. A call that got no answer comes back without an
// error, as an empty set or as the states libatspi had kept from before
// (stale: the window that is active now may show as inactive), so a call
// that lasted the whole time-out counts as unanswered, as does an empty set
// (every live element has some state, a dead one DEFUNCT).
Ref<AtspiStateSet> states_of(AtspiAccessible* a) {
    const std::int64_t start = base::monotonic_ms();
    Ref<AtspiStateSet> set(atspi_accessible_get_state_set(a));
    if (base::monotonic_ms() - start >= kCallTimeoutMs - kTimeoutSlackMs) g_unanswered = true;
    if (!set || atspi_state_set_is_empty(set.p)) g_unanswered = true;
    return set;
}

bool has_state(AtspiAccessible* a, AtspiStateType state) {
    auto set = states_of(a);
    return set && atspi_state_set_contains(set.p, state);
}

int child_count(AtspiAccessible* a) {
    GError* error = nullptr;
    int n = atspi_accessible_get_child_count(a, &error);
    note(error);
    // A call that got no answer can come back as -1 without an error.
    if (n < 0) g_unanswered = true;
    return n < 0 ? 0 : n;
}

Ref<AtspiAccessible> child(AtspiAccessible* a, int i) {
    GError* error = nullptr;
    Ref<AtspiAccessible> c(atspi_accessible_get_child_at_index(a, i, &error));
    note(error);
    if (!c) g_unanswered = true;
    return c;
}

Ref<AtspiAccessible> active_window(AtspiAccessible* desktop) {
    int apps = child_count(desktop);
    for (int i = 0; i < apps; ++i) {
        auto app = child(desktop, i);
        if (!app) continue;
        int windows = child_count(app.p);
        for (int j = 0; j < windows; ++j) {
            auto window = child(app.p, j);
            if (window && has_state(window.p, ATSPI_STATE_ACTIVE)) return window;
        }
    }
    return Ref<AtspiAccessible>();
}

Ref<AtspiAccessible> focused_by_collection(AtspiAccessible* window, bool& supported) {
    supported = false;
    Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
    if (!collection) return Ref<AtspiAccessible>();
    GArray* states = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(states, focused);
    Ref<AtspiStateSet> set(atspi_state_set_new(states));
    g_array_free(states, TRUE);
    Ref<AtspiMatchRule> rule(atspi_match_rule_new(
        set.p, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
        ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
    GError* error = nullptr;
    GArray* found = atspi_collection_get_matches(
        collection.p, rule.p, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    if (error || !found) {
        note(error);
        if (found) g_array_free(found, TRUE);
        return Ref<AtspiAccessible>();
    }
    supported = true;
    Ref<AtspiAccessible> out;
    if (found->len > 0) out = Ref<AtspiAccessible>(g_array_index(found, AtspiAccessible*, 0));
    for (guint i = 1; i < found->len; ++i)
        g_object_unref(g_array_index(found, AtspiAccessible*, i));
    g_array_free(found, TRUE);
    return out;
}

Ref<AtspiAccessible> focused_by_walk(AtspiAccessible* node, int& budget) {
    if (budget-- <= 0) return Ref<AtspiAccessible>();
    int n = child_count(node);
    for (int i = 0; i < n && budget > 0; ++i) {
        auto c = child(node, i);
        if (!c) continue;
        if (has_state(c.p, ATSPI_STATE_FOCUSED)) return c;
        if (auto deeper = focused_by_walk(c.p, budget)) return deeper;
    }
    return Ref<AtspiAccessible>();
}

FocusedElement::Type element_type(AtspiRole role) {
    switch (role) {
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_EDITBAR:
            return FocusedElement::Type::Edit;
        case ATSPI_ROLE_DOCUMENT_FRAME:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_DOCUMENT_WEB:
        case ATSPI_ROLE_DOCUMENT_EMAIL:
        case ATSPI_ROLE_TERMINAL:
            return FocusedElement::Type::Document;
        default:
            return FocusedElement::Type::Other;
    }
}

// The read-only state of the text at the selection (or the start), from the
// toolkit's "editable" text attribute; nothing when it reports none.
std::optional<bool> range_read_only(AtspiText* text) {
    GError* error = nullptr;
    int offset = 0;
    if (atspi_text_get_n_selections(text, &error) > 0 && !error) {
        AtspiRange* range = atspi_text_get_selection(text, 0, &error);
        if (range) {
            offset = range->start_offset;
            g_free(range);
        }
    }
    clear(error);
    char name[] = "editable";
    gchar* value = atspi_text_get_attribute_value(text, offset, name, &error);
    clear(error);
    std::optional<bool> out;
    if (value) {
        std::string_view v = value;
        if (v == "false") out = true;
        if (v == "true") out = false;
        g_free(value);
    }
    return out;
}

base::Result<FocusedElement> describe(AtspiAccessible* a) {
    GError* error = nullptr;
    AtspiRole role = atspi_accessible_get_role(a, &error);
    if (error) {
        std::string text = error->message;
        note(error);
        return fail(base::Error("odaktaki öğe okunamadı", text));
    }
    auto states = states_of(a);
    if (!states || atspi_state_set_is_empty(states.p))
        return fail("odaktaki öğenin durumu okunamadı");
    bool read_only = !atspi_state_set_contains(states.p, ATSPI_STATE_EDITABLE) ||
                     atspi_state_set_contains(states.p, ATSPI_STATE_READ_ONLY);
    FocusedElement out;
    out.type = element_type(role);
    Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(a));
    out.has_value = out.type == FocusedElement::Type::Edit || editable;
    if (out.has_value) out.value_read_only = read_only;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(a));
    out.has_text = static_cast<bool>(text);
    if (text) out.range_read_only = range_read_only(text.p).value_or(read_only);
    return out;
}

// Whether the connection behind `bus` still stands. Non-blocking: reads what
// has come and handles the hang-up there, which a shared connection must see
// before libdbus lets go of it.
bool still_connected(DBusConnection* bus) {
    dbus_connection_read_write(bus, 0);
    while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    return dbus_connection_get_is_connected(bus);
}

base::Error lost_error(std::string why) {
    return base::Error("erişilebilirlik arayüzü koptu", std::move(why));
}

class AtspiInspector final : public FocusInspector {
  public:
    AtspiInspector(AtspiAccessible* desktop, DBusConnection* session, DBusConnection* a11y)
        : m_desktop(desktop), m_session(session), m_a11y(a11y) {}

    base::Status handle_pending() override {
        std::lock_guard lock(g_mutex);
        return check();
    }

    base::Result<std::optional<FocusedElement>> focused_element() override {
        std::lock_guard lock(g_mutex);
        TULMO_TRY(check());
        const std::int64_t start = base::monotonic_ms();
        for (int attempt = 1;; ++attempt) {
            g_unanswered = false;
            auto answer = query_focus();
            const bool out_of_time =
                attempt >= kMinQueryAttempts && base::monotonic_ms() - start >= kQueryBudgetMs;
            if (!g_unanswered || out_of_time) {
                if (!answer) return fail(answer.error());
                if (!*answer && g_unanswered) return fail("odaktaki öğe sorusu yanıtsız kaldı");
                return answer;
            }
        }
    }

    bool lost() const { return m_lost.load(); }
    base::Error lost_reason() const {
        std::lock_guard lock(g_mutex);
        return m_lost_reason;
    }

  private:
    // Called with g_mutex held.
    base::Result<std::optional<FocusedElement>> query_focus() {
        auto window = active_window(m_desktop.p);
        if (!window) return std::optional<FocusedElement>();
        bool supported = false;
        auto focused = focused_by_collection(window.p, supported);
        if (!supported) {
            int budget = kWalkLimit;
            focused = focused_by_walk(window.p, budget);
        }
        if (!focused) return std::optional<FocusedElement>();
        auto element = TULMO_TRY(describe(focused.p));
        return std::optional<FocusedElement>(element);
    }

    // Called with g_mutex held: handles what came, and notices a bus that went
    // away. After that nothing calls into libatspi again: its calls would
    // only fail, or wait for a bus that is gone.
    base::Status check() {
        if (m_lost.load()) return base::fail(m_lost_reason);
        while (g_main_context_iteration(g_context, FALSE)) {
        }
        const char* why = nullptr;
        if (!still_connected(m_session)) why = "oturum veri yolu kapandı";
        if (!why && !dbus_connection_get_is_connected(m_a11y)) {
            why = "erişilebilirlik veri yolu kapandı";
        }
        if (!why) return {};
        m_lost_reason = lost_error(why);
        m_lost.store(true);
        return base::fail(m_lost_reason);
    }

    Ref<AtspiAccessible> m_desktop;
    DBusConnection* m_session;  // ours, never closed: libdbus shares it
    DBusConnection* m_a11y;     // libatspi's
    std::atomic<bool> m_lost{false};
    base::Error m_lost_reason;
};

// The shared session connection that libatspi will ask for the accessibility
// bus's address, with its default of ending the process when the bus hangs
// up turned off. One that hung up since the last attempt is handled first:
// only then does libdbus open a new one.
base::Result<DBusConnection*> shared_session_bus() {
    DbusErrorText error;
    DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error.e);
    if (bus && !still_connected(bus)) {
        dbus_connection_unref(bus);
        bus = dbus_bus_get(DBUS_BUS_SESSION, &error.e);
    }
    if (!bus) return fail(base::Error("oturum veri yoluna bağlanılamadı", error.text()));
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus;
}

// Called with g_mutex held. Everything before atspi_init() leaves libatspi
// as it was, so a failure there can be tried again later; this libatspi
// cannot be set up a second time in one process (after atspi_exit() its
// table of programs is gone), so a failure after it is final.
base::Result<std::shared_ptr<AtspiInspector>> attach(bool& final) {
    final = false;
    TULMO_TRY(probe_session_bus(kProbeTimeoutMs));
    DBusConnection* session = TULMO_TRY(shared_session_bus());
    // libatspi reads the bus's address from the X server first, on a
    // connection of its own.
    DBusConnection* a11y = [] {
        std::lock_guard opening(x11::display_open_mutex());
        return atspi_get_a11y_bus();
    }();
    if (!a11y) {
        dbus_connection_unref(session);
        return fail("erişilebilirlik veri yoluna bağlanılamadı");
    }
    final = true;
    if (!g_context) g_context = g_main_context_new();
    atspi_set_main_context(g_context);
    atspi_init();
    atspi_set_timeout(kCallTimeoutMs, 5 * kCallTimeoutMs);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return fail("masaüstü nesnesi alınamadı");
    // The library keeps the states, children and roles it has seen and
    // updates them from the programs' change events; programs send those
    // events only while somebody listens, so a listener (which has nothing
    // else to do) keeps the cache true. The events are handled under the
    // lock, at the start of each query and while a query waits.
    static AtspiEventListener* listener = atspi_event_listener_new_simple(
        // Each event comes as a copy the listener owns.
        [](const AtspiEvent* event) {
            g_boxed_free(ATSPI_TYPE_EVENT, const_cast<AtspiEvent*>(event));
        },
        nullptr);
    for (const char* kind : {"object:state-changed", "object:children-changed"}) {
        GError* error = nullptr;
        if (!atspi_event_listener_register(listener, kind, &error)) {
            std::string text = error ? error->message : "?";
            clear(error);
            g_object_unref(desktop);
            return fail("olay dinleyicisi kaydedilemedi: {}", text);
        }
    }
    return std::make_shared<AtspiInspector>(desktop, session, a11y);
}

}  // namespace

base::Result<std::shared_ptr<FocusInspector>> open_atspi_inspector() {
    // Process-wide and never destroyed, like libatspi's own state.
    static std::mutex once_mutex;
    static auto& instance = *new std::shared_ptr<AtspiInspector>();
    static auto& failure = *new std::optional<base::Error>();
    static std::int64_t failed_at = 0;
    static bool final = false;
    std::lock_guard once(once_mutex);
    if (instance && !instance->lost()) return instance;
    if (instance) return fail(instance->lost_reason());
    const std::int64_t now = base::monotonic_ms();
    if (failure && (final || now - failed_at < kRetryMs)) return fail(*failure);
    std::lock_guard lock(g_mutex);
    auto attached = attach(final);
    if (!attached) {
        failure = std::move(attached).error().context("erişilebilirlik arayüzü yok");
        failed_at = now;
        return fail(*failure);
    }
    failure.reset();
    instance = std::move(*attached);
    return instance;
}

}  // namespace tulmo::platform
