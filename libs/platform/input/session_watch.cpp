// The login manager's view of our session: logind announces a lock and an
// unlock of the session as the signals Lock and Unlock, and a switch to
// another seat user (the counterpart of a console disconnect) as the
// session's Active property turning false.

#include <cstdlib>

#include <gio/gio.h>
#include <unistd.h>

#include "platform/input/input_source.h"

namespace tulmo::platform {

using base::fail;

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
// A missing or hung login manager must not hold up start-up.
constexpr int kCallTimeoutMs = 2000;

std::string take_error(GError* error) {
    std::string text = error ? error->message : "?";
    if (error) g_error_free(error);
    return text;
}

class LogindWatch final : public SessionWatch {
  public:
    LogindWatch(GDBusConnection* bus, std::function<void(std::uint32_t)> on_session)
        : m_bus(bus), m_on_session(std::move(on_session)) {}
    ~LogindWatch() override {
        for (guint id : m_subscriptions) g_dbus_connection_signal_unsubscribe(m_bus, id);
        g_object_unref(m_bus);
    }

    void subscribe(const std::string& path) {
        m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
            m_bus, kLogin, kSessionInterface, nullptr, path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_session_signal, this, nullptr));
        m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
            m_bus, kLogin, "org.freedesktop.DBus.Properties", "PropertiesChanged", path.c_str(),
            kSessionInterface, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, on_properties, this,
            nullptr));
        // The match rules travel to the bus asynchronously; one synchronous
        // round trip behind them means the bus has them before we return, so
        // a lock that follows at once is not missed.
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetNameOwner", g_variant_new("(s)", kLogin), nullptr, G_DBUS_CALL_FLAGS_NONE, 1000,
            nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }

  private:
    static void on_session_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* member, GVariant*, gpointer data) {
        auto* self = static_cast<LogindWatch*>(data);
        std::string_view name = member ? member : "";
        if (name == "Lock") self->m_on_session(kSessionLock);
        if (name == "Unlock") self->m_on_session(kSessionUnlock);
    }

    static void on_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<LogindWatch*>(data);
        GVariant* changed = nullptr;
        g_variant_get(parameters, "(s@a{sv}@as)", nullptr, &changed, nullptr);
        gboolean active = FALSE;
        if (changed && g_variant_lookup(changed, "Active", "b", &active)) {
            self->m_on_session(active ? kSessionConsoleConnect : kSessionConsoleDisconnect);
        }
        if (changed) g_variant_unref(changed);
    }

    GDBusConnection* m_bus;
    std::function<void(std::uint32_t)> m_on_session;
    std::vector<guint> m_subscriptions;
};

base::Result<std::string> session_path(GDBusConnection* bus) {
    GError* error = nullptr;
    const char* id = std::getenv("XDG_SESSION_ID");
    GVariant* reply =
        id && *id
            ? g_dbus_connection_call_sync(bus, kLogin, "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "GetSession",
                                          g_variant_new("(s)", id), G_VARIANT_TYPE("(o)"),
                                          G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error)
            : g_dbus_connection_call_sync(
                  bus, kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                  "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(::getpid())),
                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) return fail(base::Error("oturum bulunamadı", take_error(error)));
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string out = path ? path : "";
    g_variant_unref(reply);
    return out;
}

}  // namespace

base::Result<std::unique_ptr<SessionWatch>> watch_login_session(
    std::function<void(std::uint32_t code)> on_session) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) return fail(base::Error("sistem veri yoluna bağlanılamadı", take_error(error)));
    auto watch = std::make_unique<LogindWatch>(bus, std::move(on_session));
    auto path = session_path(bus);
    if (!path) return fail(path.error());
    watch->subscribe(*path);
    return std::unique_ptr<SessionWatch>(std::move(watch));
}

}  // namespace tulmo::platform
