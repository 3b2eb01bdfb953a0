#pragma once

#include "platform/desktop/glib_ptr.hpp"
#include "platform/process.hpp"
#include "tests/support/scoped_environment.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmor::testing {

// A private message bus that stands in for the system bus (DBUS_SYSTEM_BUS_ADDRESS points
// at it while this lives), with python3-dbusmock's logind on it.
class MockLogind {
  public:
    MockLogind();
    ~MockLogind();
    MockLogind(const MockLogind&) = delete;
    MockLogind& operator=(const MockLogind&) = delete;

    // The inhibitors logind holds now: what, who, why, mode.
    std::vector<std::array<std::string, 4>> inhibitors();
    // How many times Inhibit was called.
    int inhibit_calls();
    // Waits (a while) until logind holds `count` inhibitors.
    bool wait_for_inhibitors(std::size_t count);

  private:
    platform::GVariantPtr call(const char* interface, const char* method, const char* reply);

    std::optional<platform::ChildProcess> bus_;
    std::optional<platform::ChildProcess> logind_;
    platform::GObjectPtr<GDBusConnection> client_;
    ScopedEnvironment system_bus_;
};

namespace mock_logind_detail {

using namespace std::chrono_literals;

constexpr auto give_up_after = 30s;

inline std::string read_bus_address(platform::ChildProcess& bus) {
    std::string out;
    std::string err;
    const auto give_up = std::chrono::steady_clock::now() + give_up_after;
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
        if (auto open = bus.read_output(100ms, out, err); !open || !*open) {
            break;
        }
    }
    const auto end = out.find('\n');
    if (end == std::string::npos) {
        throw std::runtime_error("dbus-daemon gave no address: " + err);
    }
    return out.substr(0, end);
}

inline platform::GObjectPtr<GDBusConnection> connect(const std::string& address) {
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    platform::GObjectPtr<GDBusConnection> connection(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr));
    if (!connection) {
        throw std::runtime_error("cannot connect to the test bus");
    }
    return connection;
}

inline bool has_owner(GDBusConnection* bus, const char* name) {
    platform::GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply.get(), "(b)", &owned);
    }
    return owned;
}

} // namespace mock_logind_detail

inline MockLogind::MockLogind() {
    using namespace mock_logind_detail;
    bus_ = platform::ChildProcess::start("/usr/bin/dbus-daemon",
                                         {"--session", "--nofork", "--print-address=1"})
               .value();
    const std::string address = read_bus_address(*bus_);
    system_bus_.set("DBUS_SYSTEM_BUS_ADDRESS", address);
    logind_ = platform::ChildProcess::start("/usr/bin/python3",
                                            {"-m", "dbusmock", "--template", "logind"})
                  .value();
    client_ = connect(address);
    const auto give_up = std::chrono::steady_clock::now() + give_up_after;
    while (!has_owner(client_.get(), "org.freedesktop.login1")) {
        if (std::chrono::steady_clock::now() > give_up) {
            throw std::runtime_error("the mock logind did not start");
        }
        std::this_thread::sleep_for(20ms);
    }
}

inline MockLogind::~MockLogind() {
    g_dbus_connection_close_sync(client_.get(), nullptr, nullptr);
    logind_.reset();
    bus_.reset();
}

inline platform::GVariantPtr MockLogind::call(const char* interface, const char* method,
                                              const char* reply) {
    platform::GVariantPtr value(g_dbus_connection_call_sync(
        client_.get(), "org.freedesktop.login1", "/org/freedesktop/login1", interface, method,
        nullptr, G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    if (!value) {
        throw std::runtime_error(std::string("the mock logind did not answer ") + method);
    }
    return value;
}

inline std::vector<std::array<std::string, 4>> MockLogind::inhibitors() {
    const auto reply = call("org.freedesktop.login1.Manager", "ListInhibitors", "(a(ssssuu))");
    std::vector<std::array<std::string, 4>> held;
    GVariantIter* list = nullptr;
    g_variant_get(reply.get(), "(a(ssssuu))", &list);
    const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    guint32 uid = 0, pid = 0;
    while (g_variant_iter_next(list, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
        held.push_back({what, who, why, mode});
    }
    g_variant_iter_free(list);
    return held;
}

inline int MockLogind::inhibit_calls() {
    const auto reply = call("org.freedesktop.DBus.Mock", "GetCalls", "(a(tsav))");
    GVariantIter* list = nullptr;
    g_variant_get(reply.get(), "(a(tsav))", &list);
    int count = 0;
    guint64 when = 0;
    const gchar* method = nullptr;
    GVariantIter* arguments = nullptr;
    while (g_variant_iter_next(list, "(t&sav)", &when, &method, &arguments)) {
        count += std::string_view(method) == "Inhibit" ? 1 : 0;
        g_variant_iter_free(arguments);
    }
    g_variant_iter_free(list);
    return count;
}

inline bool MockLogind::wait_for_inhibitors(std::size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + mock_logind_detail::give_up_after;
    while (inhibitors().size() != count) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace velmor::testing
