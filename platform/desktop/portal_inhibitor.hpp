#pragma once

#include "platform/desktop/glib_ptr.hpp"

#include <expected>
#include <string>

namespace velmor::platform {

// The desktop portal's inhibit of suspend alone (the screen may still blank and lock),
// which the desktops' own power managers honour. It lives as long as its request object on the
// portal and the session-bus connection that made it: the owner closes the request when it ends,
// and a process that ends closes the connection.
class PortalInhibitor {
  public:
    PortalInhibitor(PortalInhibitor&& other) noexcept = default;
    PortalInhibitor& operator=(PortalInhibitor&& other) noexcept;
    PortalInhibitor(const PortalInhibitor&) = delete;
    PortalInhibitor& operator=(const PortalInhibitor&) = delete;
    ~PortalInhibitor();

    // Asks the portal on the session bus; fails with the D-Bus error's text when no portal
    // answers or it refuses.
    static std::expected<PortalInhibitor, std::string> take(const std::string& why);

  private:
    PortalInhibitor(GObjectPtr<GDBusConnection> bus, std::string request)
        : bus_(std::move(bus)), request_(std::move(request)) {}
    void release();

    GObjectPtr<GDBusConnection> bus_;
    std::string request_;
};

} // namespace velmor::platform
