#include "platform/desktop/logind_inhibitor.hpp"

#include "platform/desktop/private_bus.hpp"

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <utility>

namespace velmor::platform {
namespace {

constexpr int call_timeout_ms = 5000;

std::expected<int, std::string> call_inhibit(GDBusConnection* bus, const std::string& who,
                                             const std::string& why) {
    GError* error = nullptr;
    GUnixFDList* raw_fds = nullptr;
    GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "Inhibit", g_variant_new("(ssss)", "idle", who.c_str(), why.c_str(), "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &raw_fds, nullptr,
        &error));
    GObjectPtr<GUnixFDList> fds(raw_fds);
    if (!reply) {
        return std::unexpected(take_message(error));
    }
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    if (!fds) {
        return std::unexpected(std::string("logind sent no file descriptor"));
    }
    const int fd = g_unix_fd_list_get(fds.get(), index, &error);
    if (fd < 0) {
        return std::unexpected(take_message(error));
    }
    return fd;
}

} // namespace

LogindInhibitor::LogindInhibitor(LogindInhibitor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

LogindInhibitor& LogindInhibitor::operator=(LogindInhibitor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LogindInhibitor::~LogindInhibitor() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::expected<LogindInhibitor, std::string> LogindInhibitor::take(const std::string& who,
                                                                  const std::string& why) {
    auto bus = connect_private_bus(G_BUS_TYPE_SYSTEM);
    if (!bus) {
        return std::unexpected(bus.error());
    }
    auto fd = call_inhibit(bus->get(), who, why);
    g_dbus_connection_close_sync(bus->get(), nullptr, nullptr);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    return LogindInhibitor(*fd);
}

} // namespace velmor::platform
