#pragma once

#include <expected>
#include <string>

namespace velmor::platform {

// A systemd-logind "idle" inhibitor in "block" mode: while it is held logind takes no idle
// action (such as suspending on its own), though a suspend the user or the end of a batch asks
// for still works, which a "sleep" block would refuse. Released when the owner ends.
class LogindInhibitor {
  public:
    LogindInhibitor(LogindInhibitor&& other) noexcept;
    LogindInhibitor& operator=(LogindInhibitor&& other) noexcept;
    LogindInhibitor(const LogindInhibitor&) = delete;
    LogindInhibitor& operator=(const LogindInhibitor&) = delete;
    ~LogindInhibitor();

    // Asks logind on the system bus; fails with the D-Bus error's text when logind (or the
    // bus) is not there.
    static std::expected<LogindInhibitor, std::string> take(const std::string& who,
                                                            const std::string& why);

  private:
    explicit LogindInhibitor(int fd) : fd_(fd) {}

    int fd_ = -1;
};

} // namespace velmor::platform
