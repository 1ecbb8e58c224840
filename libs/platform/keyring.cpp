#include "platform/keyring.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

#include "platform/net/crypto.h"

namespace tulmo::platform {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kLabel = "Tulmo bulut oturumu anahtarı";
constexpr std::size_t kKeyBytes = 32;

const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        "org.tulmo.CloudSessionKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

template <class T>
struct GFree {
    void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GOwned = std::unique_ptr<T, GFree<T>>;

// The session bus's address, without starting a bus: GDBus would otherwise
// try to launch one of its own on an X display.
std::string session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code ec;
    if (!std::filesystem::is_socket(socket, ec)) return {};
    return "unix:path=" + socket.string();
}

// Whether the Secret Service runs on the bus or D-Bus can start it.
bool secrets_on_bus(GDBusConnection* bus, GCancellable* cancel, int timeout_ms) {
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kSecretsName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, timeout_ms, cancel, nullptr);
    if (owner) {
        gboolean has = FALSE;
        g_variant_get(owner, "(b)", &has);
        g_variant_unref(owner);
        if (has) return true;
    }
    GVariant* names = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms,
        cancel, nullptr);
    if (!names) return false;
    bool found = false;
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) {
        if (g_strcmp0(name, kSecretsName) == 0) found = true;
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return found;
}

GHashTable* key_attributes() {
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, const_cast<char*>("purpose"), const_cast<char*>("cloud-session"));
    return attrs;
}

// The secret of an unlocked item, as bytes; empty when it has none.
std::string item_secret(SecretItem* item) {
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return {};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string out(bytes, length);
    secret_value_unref(value);
    return out;
}

KeyringKey run(bool create, GCancellable* cancel, int timeout_ms) {
    KeyringKey out;
    const std::string address = session_bus_address();
    if (address.empty()) return {KeyringOutcome::NoKeyring, {}};
    // libsecret works on GDBus's process-wide session connection. That one
    // would end the whole process when the bus goes away; here it does not.
    GError* error = nullptr;
    GOwned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, &error));
    if (!bus) {
        g_clear_error(&error);
        return {KeyringOutcome::NoKeyring, {}};
    }
    // A bus that went away stays gone for this process.
    if (g_dbus_connection_is_closed(bus.get())) return {KeyringOutcome::NoKeyring, {}};
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    if (!secrets_on_bus(bus.get(), cancel, timeout_ms)) return {KeyringOutcome::NoKeyring, {}};

    // A service object of this call alone (not libsecret's shared one), with
    // a session to carry secrets.
    GOwned<SecretService> service(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancel, &error));
    if (!service) {
        g_clear_error(&error);
        return out;
    }
    GHashTable* attrs = key_attributes();
    // Secrets are loaded for unlocked items only; nothing is unlocked.
    GList* items = secret_service_search_sync(service.get(), key_schema(), attrs,
                                              SECRET_SEARCH_LOAD_SECRETS, cancel, &error);
    if (error) {
        g_clear_error(&error);
        g_hash_table_unref(attrs);
        return out;
    }
    if (items) {
        auto* item = static_cast<SecretItem*>(items->data);
        if (!secret_item_get_locked(item)) {
            std::string key = item_secret(item);
            if (key.size() == kKeyBytes) out = {KeyringOutcome::Ok, std::move(key)};
        }
        g_list_free_full(items, g_object_unref);
        g_hash_table_unref(attrs);
        return out;
    }
    if (!create) {
        g_hash_table_unref(attrs);
        return out;
    }
    GOwned<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel, &error));
    if (!collection) {
        const bool failed = error != nullptr;
        g_clear_error(&error);
        g_hash_table_unref(attrs);
        return {failed ? KeyringOutcome::Failed : KeyringOutcome::NoKeyring, {}};
    }
    if (secret_collection_get_locked(collection.get())) {
        g_hash_table_unref(attrs);
        return out;
    }
    std::string key = net::random_bytes(kKeyBytes);
    SecretValue* value =
        secret_value_new(key.data(), static_cast<gssize>(key.size()), "application/octet-stream");
    GOwned<SecretItem> made(secret_item_create_sync(collection.get(), key_schema(), attrs, kLabel,
                                                    value, SECRET_ITEM_CREATE_NONE, cancel,
                                                    &error));
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    if (!made) {
        g_clear_error(&error);
        return out;
    }
    return {KeyringOutcome::Ok, std::move(key)};
}

}  // namespace

KeyringKey cloud_file_key(bool create, std::chrono::milliseconds bound) {
    // The calls run on a thread of their own, so that the bound holds for
    // the whole exchange; past it they are cancelled and count as failed.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        KeyringKey result;
    };
    auto shared = std::make_shared<Shared>();
    GCancellable* cancel = g_cancellable_new();
    const int timeout_ms = static_cast<int>(bound.count());
    std::thread worker([shared, create, cancel, timeout_ms] {
        KeyringKey got = run(create, cancel, timeout_ms);
        std::lock_guard lock(shared->mutex);
        shared->result = std::move(got);
        shared->done = true;
        shared->done_cv.notify_all();
    });
    bool in_time = false;
    {
        std::unique_lock lock(shared->mutex);
        in_time = shared->done_cv.wait_for(lock, bound, [&] { return shared->done; });
    }
    if (!in_time) g_cancellable_cancel(cancel);
    worker.join();
    g_object_unref(cancel);
    if (!in_time) return {KeyringOutcome::Failed, {}};
    return std::move(shared->result);
}

}  // namespace tulmo::platform
