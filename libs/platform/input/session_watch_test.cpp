// logind's session events through a private bus that stands in for the
// system bus, with a stand-in login manager owning org.freedesktop.login1.

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "base/folders.h"
#include "platform/fd.h"
#include "platform/input/input_source.h"
#include "platform/input/testing/desktop_session.h"
#include "platform/process.h"

namespace tulmo::platform {
namespace {

constexpr const char* kPath = "/org/freedesktop/login1/session/_31";

constexpr const char* kManagerXml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
</node>)";

void on_manager_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kPath));
}

// Runs the default context until `done` or 5 s.
template <class Done>
bool spin(Done done) {
    const std::int64_t deadline = monotonic_ms() + 5000;
    while (!done() && monotonic_ms() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return done();
}

TEST(SessionWatch, LockUnlockAndActiveBecomeSessionCodes) {
    if (!find_program("dbus-daemon", nullptr)) GTEST_SKIP() << "dbus-daemon is not installed";
    std::string why;
    // A desktop without X: only its session bus is wanted, as the system bus.
    auto bus = testing::DesktopSession::start({.window_manager = false, .session_bus = true}, why);
    if (!bus) GTEST_SKIP() << why;
    std::string address = base::env_var("DBUS_SESSION_BUS_ADDRESS").value_or("");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    ::unsetenv("XDG_SESSION_ID");

    // The stand-in answers on a context of its own, served by its own thread:
    // the watch waits for its answer on this one.
    GMainContext* login_context = g_main_context_new();
    g_main_context_push_thread_default(login_context);
    GError* error = nullptr;
    GDBusConnection* login = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(login, nullptr) << (error ? error->message : "?");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
    GDBusInterfaceVTable vtable{on_manager_call, nullptr, nullptr, {}};
    ASSERT_NE(
        g_dbus_connection_register_object(login, "/org/freedesktop/login1", node->interfaces[0],
                                          &vtable, nullptr, nullptr, nullptr),
        0u);
    bool owned = false;
    guint owner = g_bus_own_name_on_connection(
        login, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; },
        nullptr, &owned, nullptr);
    g_main_context_pop_thread_default(login_context);
    std::atomic<bool> stop{false};
    std::thread server([&] {
        while (!stop.load()) g_main_context_iteration(login_context, TRUE);
    });
    auto finish = [&] {
        stop.store(true);
        g_main_context_wakeup(login_context);
        server.join();
    };
    const std::int64_t deadline = monotonic_ms() + 5000;
    while (!owned && monotonic_ms() < deadline) g_usleep(2000);
    if (!owned) finish();
    ASSERT_TRUE(owned);

    std::vector<std::uint32_t> codes;
    auto watch = watch_login_session([&](std::uint32_t code) { codes.push_back(code); });
    if (!watch) finish();
    ASSERT_TRUE(watch.has_value()) << watch.error().text();

    auto emit = [&](const char* interface, const char* member, GVariant* args) {
        g_dbus_connection_emit_signal(login, nullptr, kPath, interface, member, args, nullptr);
    };
    emit("org.freedesktop.login1.Session", "Lock", nullptr);
    emit("org.freedesktop.login1.Session", "Unlock", nullptr);
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "Active", g_variant_new_boolean(FALSE));
    emit("org.freedesktop.DBus.Properties", "PropertiesChanged",
         g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, nullptr));
    EXPECT_TRUE(spin([&] { return codes.size() >= 3; }));
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{kSessionLock, kSessionUnlock,
                                                 kSessionConsoleDisconnect}));

    watch->reset();
    finish();
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(node);
    g_object_unref(login);
    g_main_context_unref(login_context);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(SessionWatch, NoLoginManagerIsAnError) {
    if (!find_program("dbus-daemon", nullptr)) GTEST_SKIP() << "dbus-daemon is not installed";
    std::string why;
    auto bus = testing::DesktopSession::start({.window_manager = false, .session_bus = true}, why);
    if (!bus) GTEST_SKIP() << why;
    std::string address = base::env_var("DBUS_SESSION_BUS_ADDRESS").value_or("");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    auto watch = watch_login_session([](std::uint32_t) {});
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_FALSE(watch.has_value());
    EXPECT_EQ(watch.error().message(), "oturum bulunamadı");
}

}  // namespace
}  // namespace tulmo::platform
