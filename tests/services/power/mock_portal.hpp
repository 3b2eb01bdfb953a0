#pragma once

#include "tests/services/power/dbus_mock.hpp"

#include <string>
#include <utility>
#include <vector>

namespace velmor::testing {

// The desktop portal's Inhibit (portal_template.py) on a private bus that stands in for the
// session bus.
class MockPortal {
  public:
    // The inhibitions in force: flags and reason.
    std::vector<std::pair<guint32, std::string>> held() {
        const auto reply = mock_.call(path, "org.freedesktop.DBus.Mock", "Held", "(a(us))");
        std::vector<std::pair<guint32, std::string>> held;
        GVariantIter* list = nullptr;
        g_variant_get(reply.get(), "(a(us))", &list);
        guint32 flags = 0;
        const gchar* reason = nullptr;
        while (g_variant_iter_next(list, "(u&s)", &flags, &reason)) {
            held.emplace_back(flags, reason);
        }
        g_variant_iter_free(list);
        return held;
    }
    int inhibit_calls() { return mock_.calls_of(path, "Inhibit"); }
    // Waits (a while) until `count` inhibitions are in force.
    bool wait_for_held(std::size_t count) {
        return DBusMock::wait_until([&] { return held().size() == count; });
    }

  private:
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    DBusMock mock_{"DBUS_SESSION_BUS_ADDRESS",
                   VELMOR_SOURCE_DIR "/tests/services/power/portal_template.py",
                   "org.freedesktop.portal.Desktop"};
};

} // namespace velmor::testing
