/*
 * Asks the desktop portal over D-Bus to hold off suspend, and keeps the two things that make the
 * hold last: the connection and the path of the request object. take opens the connection and
 * makes the call; release closes the request and then the connection, in that order because the
 * close travels over that connection. The calls block the calling thread.
 */
#include "platform/desktop/portal_inhibitor.hpp"

#include "platform/desktop/private_bus.hpp"

namespace velmor::platform {
namespace {

constexpr int call_timeout_ms = 5000;
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
// The portal's inhibit flag for suspend. Its idle flag (8) is not asked for: it would keep
// the screen from blanking and locking.
constexpr guint32 suspend = 4;

// Gives the path of the request object. The call consumes the floating tuple, and the tuple
// consumes the builder, so neither is freed here.
std::expected<std::string, std::string> call_inhibit(GDBusConnection* bus, const std::string& why) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(why.c_str()));
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, portal_name, portal_path, "org.freedesktop.portal.Inhibit", "Inhibit",
        g_variant_new("(sua{sv})", "", suspend, &options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error));
    if (!reply) {
        return std::unexpected(take_message(error));
    }
    const gchar* request = nullptr;
    // "&o" only borrows the text from the reply, so it is copied before the reply is freed.
    g_variant_get(reply.get(), "(&o)", &request);
    return std::string(request);
}

} // namespace

PortalInhibitor& PortalInhibitor::operator=(PortalInhibitor&& other) noexcept {
    if (this != &other) {
        // Ends the hold this object already has, which overwriting the members would leave open on
        // the portal.
        release();
        bus_ = std::move(other.bus_);
        request_ = std::move(other.request_);
    }
    return *this;
}

PortalInhibitor::~PortalInhibitor() {
    release();
}

void PortalInhibitor::release() {
    // An empty bus_ means nothing is held, so releasing twice does no harm.
    if (!bus_) {
        return;
    }
    GVariantPtr closed(g_dbus_connection_call_sync(
        bus_.get(), portal_name, request_.c_str(), "org.freedesktop.portal.Request", "Close",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr));
    g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    bus_.reset();
}

std::expected<PortalInhibitor, std::string> PortalInhibitor::take(const std::string& why) {
    auto bus = connect_private_bus(G_BUS_TYPE_SESSION);
    if (!bus) {
        return std::unexpected(bus.error());
    }
    auto request = call_inhibit(bus->get(), why);
    if (!request) {
        // No PortalInhibitor exists yet to close the connection.
        g_dbus_connection_close_sync(bus->get(), nullptr, nullptr);
        return std::unexpected(request.error());
    }
    return PortalInhibitor(std::move(*bus), std::move(*request));
}

} // namespace velmor::platform
