/*
 * Looks up a bus's address and opens a separate connection to it, which the caller owns; failures
 * of either step come back as text.
 */
#include "platform/desktop/private_bus.hpp"

namespace velmor::platform {

std::string take_message(GError* error) {
    GErrorPtr owned(error);
    // The text is copied into the result before the error is freed; a null error gives the fixed
    // text.
    return owned ? owned->message : "unknown D-Bus failure";
}

std::expected<GObjectPtr<GDBusConnection>, std::string> connect_private_bus(GBusType type) {
    GError* error = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(type, nullptr, &error));
    if (!address) {
        return std::unexpected(take_message(error));
    }
    // The second flag makes GIO register with the bus daemon, without which calls to named
    // services would not work.
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GObjectPtr<GDBusConnection> bus(
        g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &error));
    if (!bus) {
        return std::unexpected(take_message(error));
    }
    return bus;
}

} // namespace velmor::platform
