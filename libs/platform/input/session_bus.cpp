#include "platform/input/session_bus.h"

#include <cstdlib>
#include <filesystem>

#include <dbus/dbus.h>

namespace tulmo::platform {

using base::fail;

namespace {

struct DbusError {
    DBusError e;
    DbusError() { dbus_error_init(&e); }
    ~DbusError() { dbus_error_free(&e); }
    std::string text() const { return e.message ? e.message : "?"; }
};

}  // namespace

std::string session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    const auto socket = std::filesystem::path(runtime) / "bus";
    std::error_code ec;
    if (!std::filesystem::exists(socket, ec)) return {};
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped) return {};
    std::string out = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return out;
}

base::Status probe_session_bus(int timeout_ms) {
    const std::string address = session_bus_address();
    if (address.empty()) return fail("oturum veri yolu yok");
    // A private connection: a shared one would end the process when the bus
    // hangs up, and it would stay behind for libraries that ask later.
    DbusError error;
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error.e);
    if (!bus) {
        return fail(base::Error(fmt::format("oturum veri yoluna bağlanılamadı ({})", address),
                                error.text()));
    }
    // Authentication happens while the call waits, so the time-out bounds it
    // too; a bus whose policy refuses us hangs up right after it.
    DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                      DBUS_INTERFACE_DBUS, "Hello");
    DBusMessage* reply =
        hello ? dbus_connection_send_with_reply_and_block(bus, hello, timeout_ms, &error.e)
              : nullptr;
    if (hello) dbus_message_unref(hello);
    const bool connected = dbus_connection_get_is_connected(bus);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    if (reply) {
        dbus_message_unref(reply);
        return {};
    }
    if (!connected) {
        // Its policy turned us away: it hung up right after authentication.
        return fail(fmt::format("oturum veri yolu bağlantımızı kabul etmedi ({})", address));
    }
    if (dbus_error_has_name(&error.e, DBUS_ERROR_NO_REPLY) ||
        dbus_error_has_name(&error.e, DBUS_ERROR_TIMEOUT)) {
        return fail("oturum veri yolu {} ms içinde yanıt vermedi ({})", timeout_ms, address);
    }
    return fail(base::Error(fmt::format("oturum veri yolu bağlantımızı kabul etmedi ({})", address),
                            error.text()));
}

}  // namespace tulmo::platform
