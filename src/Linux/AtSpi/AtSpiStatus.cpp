/*
 * Queries and switches the accessibility bus launcher's status over the session bus through
 * libdbus, with each call blocking for at most 500 ms. Each public method builds a method call,
 * hands it to call(), which takes ownership of the message and returns the reply or nullptr, and
 * then reads the reply's arguments. Any failure along the way becomes an empty optional or false.
 * All methods share the one private connection in connection_, which connection() opens on first
 * use and replaces once it has dropped; the destructor closes and releases it.
 */
#include "Linux/AtSpi/AtSpiStatus.h"

#include <dbus/dbus.h>

namespace tandrel::platform {

namespace {

constexpr const char* launcherName = "org.a11y.Bus";
constexpr const char* launcherPath = "/org/a11y/bus";
constexpr const char* statusInterface = "org.a11y.Status";
constexpr const char* enabledProperty = "IsEnabled";
constexpr int callTimeoutMs = 500;

// Sends `message` (consumed) and returns the reply, or nullptr on any error.
DBusMessage* call(DBusConnection* connection, DBusMessage* message) {
    // The message is released on every path, including a missing connection, so callers can pass
    // the result of dbus_message_new_method_call straight in without leaking it.
    if (!connection || !message) {
        if (message) dbus_message_unref(message);
        return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    // An error reply from the launcher also sets `error`, so a refused call counts as a failure
    // just like a timeout or a lost bus.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, message, callTimeoutMs, &error);
    // The call keeps its own reference while sending, so the caller's reference is dropped here
    // whatever the outcome.
    dbus_message_unref(message);
    if (dbus_error_is_set(&error)) {
        dbus_error_free(&error);
        return nullptr;
    }
    return reply;
}

}  // namespace

AtSpiStatus::AtSpiStatus() = default;

AtSpiStatus::~AtSpiStatus() {
    if (connection_) {
        // A private connection is closed before its last reference is released.
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
}

DBusConnection* AtSpiStatus::connection() {
    if (connection_ && dbus_connection_get_is_connected(connection_)) return connection_;
    if (connection_) {
        // A connection found dropped is released and a new one is opened within this same call, so
        // the caller does not see a failure for it.
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (dbus_error_is_set(&error)) {
        dbus_error_free(&error);
        connection_ = nullptr;
        return nullptr;
    }
    // libdbus sets exit-on-disconnect on bus connections, which would end the whole program if the
    // session bus went away.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    return connection_;
}

std::optional<std::string> AtSpiStatus::busAddress() {
    DBusMessage* reply =
        call(connection(), dbus_message_new_method_call(launcherName, launcherPath, launcherName, "GetAddress"));
    if (!reply) return std::nullopt;
    const char* address = nullptr;
    std::optional<std::string> result;
    // An empty address is treated like no answer. `address` points into the reply, so it is copied
    // before the reply is released.
    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) && address && *address) {
        result = std::string(address);
    }
    dbus_message_unref(reply);
    return result;
}

std::optional<bool> AtSpiStatus::isEnabled() {
    // Properties.Get(statusInterface, enabledProperty) on the launcher's object.
    DBusMessage* message = dbus_message_new_method_call(launcherName, launcherPath, DBUS_INTERFACE_PROPERTIES, "Get");
    if (!message) return std::nullopt;
    const char* interface = statusInterface;
    const char* property = enabledProperty;
    dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusMessage* reply = call(connection(), message);
    if (!reply) return std::nullopt;
    std::optional<bool> result;
    DBusMessageIter iter;
    // Get returns its value as a variant; a variant holding anything other than a boolean leaves
    // the result empty.
    if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        DBusMessageIter variant;
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t value = FALSE;
            dbus_message_iter_get_basic(&variant, &value);
            result = value != FALSE;
        }
    }
    dbus_message_unref(reply);
    return result;
}

bool AtSpiStatus::setEnabled(bool enabled) {
    DBusMessage* message = dbus_message_new_method_call(launcherName, launcherPath, DBUS_INTERFACE_PROPERTIES, "Set");
    if (!message) return false;
    const char* interface = statusInterface;
    const char* property = enabledProperty;
    // dbus_bool_t is a 32-bit integer, and only the TRUE and FALSE values are valid on the wire.
    dbus_bool_t value = enabled ? TRUE : FALSE;
    DBusMessageIter iter, variant;
    dbus_message_iter_init_append(message, &iter);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &property);
    // Set takes its value as a variant; signature "b" declares a boolean inside it.
    dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
    dbus_message_iter_close_container(&iter, &variant);
    DBusMessage* reply = call(connection(), message);
    // True means only that the launcher answered without an error; the new value is not read back.
    if (!reply) return false;
    dbus_message_unref(reply);
    return true;
}

}  // namespace tandrel::platform
