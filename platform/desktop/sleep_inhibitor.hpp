#pragma once

#include "platform/desktop/logind_inhibitor.hpp"
#include "platform/desktop/portal_inhibitor.hpp"

#include <expected>
#include <string>
#include <utility>
#include <variant>

namespace velmor::platform {

// Keeps the computer from suspending on its own while held: the desktop portal's inhibit
// when a portal answers, else logind's idle inhibitor. Released when the owner ends.
class SleepInhibitor {
  public:
    // Fails with logind's error text when neither answers.
    static std::expected<SleepInhibitor, std::string> take(const std::string& who,
                                                           const std::string& why);

  private:
    template <typename Held> explicit SleepInhibitor(Held held) : held_(std::move(held)) {}

    std::variant<PortalInhibitor, LogindInhibitor> held_;
};

} // namespace velmor::platform
