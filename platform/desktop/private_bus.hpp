#pragma once

#include "platform/desktop/glib_ptr.hpp"

#include <expected>
#include <string>

namespace velmor::platform {

// A connection of our own to the system or the session bus. GIO's shared connections end
// the program when their bus goes away; this one only stops working.
std::expected<GObjectPtr<GDBusConnection>, std::string> connect_private_bus(GBusType type);

// The message of a D-Bus failure, freeing it.
std::string take_message(GError* error);

} // namespace velmor::platform
