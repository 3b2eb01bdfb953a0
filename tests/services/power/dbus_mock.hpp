/*
 * Starts a private dbus-daemon and a python3-dbusmock service as child processes and gives tests a
 * direct connection to that bus. Construction runs in a fixed order: start the bus, read its
 * address, export the address, start the service, connect, then wait until the service owns its
 * name. Once the constructor returns, calls can be made at once. The free functions in
 * dbus_mock_detail do the GLib work for the constructor, and calls_of goes through call, so a
 * service that stays silent ends in an exception and not in a count of zero.
 */
#pragma once

#include "platform/desktop/glib_ptr.hpp"
#include "platform/process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/scoped_environment.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmor::testing {

// A private message bus that stands in for the system or the session bus (`variable`,
// DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS, points at it while this lives), with
// a python3-dbusmock template serving `name` on it.
class DBusMock {
  public:
    DBusMock(const std::string& variable, const std::string& dbusmock_template, const char* name);
    ~DBusMock();
    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

    // Calls a method of the mocked service with no arguments; throws when it does not answer.
    platform::GVariantPtr call(const char* path, const char* interface, const char* method,
                               const char* reply);
    // How many times `method` of the mock's object at `path` was called.
    int calls_of(const char* path, std::string_view method);
    // Waits (a while) until `done` holds.
    template <typename Done> static bool wait_until(Done done);

  private:
    // Only the pointer is kept, so the string must outlive this object; a string literal does.
    const char* name_;
    // The members go in reverse order when the constructor throws: the environment and the
    // connection first, then the service, and the bus it talks to last.
    std::optional<platform::ChildProcess> bus_;
    std::optional<platform::ChildProcess> service_;
    platform::GObjectPtr<GDBusConnection> client_;
    ScopedEnvironment environment_;
};

namespace dbus_mock_detail {

using namespace std::chrono_literals;

// Shared by the wait for the bus address and by wait_until, so one silent child costs a test at
// most about this long per wait.
constexpr auto give_up_after = 30s;

// Collects output until a whole line has arrived, because one read may bring only part of the
// address. A failed read or a closed stream ends the loop early, and the text from stderr then
// goes into the exception.
inline std::string read_bus_address(platform::ChildProcess& bus) {
    std::string out;
    std::string err;
    const auto give_up = std::chrono::steady_clock::now() + give_up_after;
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
        // The short slice brings control back to the loop condition, so the deadline is still
        // noticed while the daemon prints nothing.
        if (auto open = bus.read_output(100ms, out, err); !open || !*open) {
            break;
        }
    }
    // The loop also ends on the deadline and on a closed stream, so the newline is looked for
    // again before the text is used as an address.
    const auto end = out.find('\n');
    if (end == std::string::npos) {
        throw std::runtime_error("dbus-daemon gave no address: " + err);
    }
    return out.substr(0, end);
}

inline platform::GObjectPtr<GDBusConnection> connect(const std::string& address) {
    // With the message bus flag GDBus sends the Hello call that a bus daemon expects before any
    // other message. Without it the connection would be treated as a plain peer link.
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // This makes a connection of its own and not the shared one of g_bus_get_sync, so closing it
    // does not touch other users, and losing the bus does not end the test process.
    platform::GObjectPtr<GDBusConnection> connection(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr));
    if (!connection) {
        throw std::runtime_error("cannot connect to the test bus");
    }
    return connection;
}

// A failed call counts as "not owned", which lets the constructor simply ask again until its wait
// runs out.
inline bool has_owner(GDBusConnection* bus, const char* name) {
    // The call takes over the floating reference of the argument tuple, so only the reply needs an
    // owner here.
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

} // namespace dbus_mock_detail

template <typename Done> bool DBusMock::wait_until(Done done) {
    return eventually(done, dbus_mock_detail::give_up_after, std::chrono::milliseconds(10));
}

inline DBusMock::DBusMock(const std::string& variable, const std::string& dbusmock_template,
                          const char* name)
    : name_(name) {
    using namespace dbus_mock_detail;
    // The daemon stays in the foreground, so the child process is the bus itself, and it prints
    // its address on stdout, where read_bus_address looks for it.
    bus_ = platform::ChildProcess::start("/usr/bin/dbus-daemon",
                                         {"--session", "--nofork", "--print-address=1"})
               .value();
    const std::string address = read_bus_address(*bus_);
    // This has to come before the service starts: nothing in the service's arguments says which
    // bus to join.
    environment_.set(variable, address);
    service_ = platform::ChildProcess::start("/usr/bin/python3",
                                             {"-m", "dbusmock", "--template", dbusmock_template})
                   .value();
    client_ = connect(address);
    if (!wait_until([&] { return has_owner(client_.get(), name); })) {
        throw std::runtime_error(std::string("the mock did not start: ") + name);
    }
}

inline DBusMock::~DBusMock() {
    // client_ is set here, since connect throws on failure and a constructor that throws runs no
    // destructor. The connection is closed while the bus still runs, then the service goes, then
    // the bus.
    g_dbus_connection_close_sync(client_.get(), nullptr, nullptr);
    service_.reset();
    bus_.reset();
}

inline platform::GVariantPtr DBusMock::call(const char* path, const char* interface,
                                            const char* method, const char* reply) {
    // GLib checks the answer against `reply`, so an answer of another type also gives null and
    // throws. That lets callers unpack the value with the same format string without a check.
    platform::GVariantPtr value(g_dbus_connection_call_sync(
        client_.get(), name_, path, interface, method, nullptr, G_VARIANT_TYPE(reply),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    if (!value) {
        throw std::runtime_error(std::string("the mock did not answer ") + method);
    }
    return value;
}

// Counts over the mock's whole call log, so the number grows through a test: an inhibit, a release
// and a second inhibit give 2 for "Inhibit".
inline int DBusMock::calls_of(const char* path, std::string_view method) {
    const auto reply = call(path, "org.freedesktop.DBus.Mock", "GetCalls", "(a(tsav))");
    GVariantIter* list = nullptr;
    g_variant_get(reply.get(), "(a(tsav))", &list);
    int count = 0;
    guint64 when = 0;
    const gchar* called = nullptr;
    GVariantIter* arguments = nullptr;
    // "&s" lends a pointer into `reply`, which must stay alive through the loop, while "av" hands
    // out a new iterator for each entry that has to be freed each time round.
    while (g_variant_iter_next(list, "(t&sav)", &when, &called, &arguments)) {
        count += std::string_view(called) == method ? 1 : 0;
        g_variant_iter_free(arguments);
    }
    g_variant_iter_free(list);
    return count;
}

} // namespace velmor::testing
