#pragma once

#include "tests/services/power/dbus_mock.hpp"

#include <array>
#include <string>
#include <vector>

namespace velmor::testing {

// python3-dbusmock's logind on a private bus that stands in for the system bus.
class MockLogind {
  public:
    // The inhibitors logind holds now: what, who, why, mode.
    std::vector<std::array<std::string, 4>> inhibitors() {
        const auto reply =
            mock_.call(path, "org.freedesktop.login1.Manager", "ListInhibitors", "(a(ssssuu))");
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
    int inhibit_calls() { return mock_.calls_of(path, "Inhibit"); }
    // Waits (a while) until logind holds `count` inhibitors.
    bool wait_for_inhibitors(std::size_t count) {
        return DBusMock::wait_until([&] { return inhibitors().size() == count; });
    }

  private:
    static constexpr const char* path = "/org/freedesktop/login1";
    DBusMock mock_{"DBUS_SYSTEM_BUS_ADDRESS", "logind", "org.freedesktop.login1"};
};

} // namespace velmor::testing
