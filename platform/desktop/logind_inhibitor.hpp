#pragma once

#include <expected>
#include <string>

namespace velmor::platform {

// A systemd-logind "idle" inhibitor in "block" mode: while it is held the system does not
// suspend on its own, though a suspend the user asks for still works. Released when the
// owner ends.
class IdleInhibitor {
  public:
    IdleInhibitor(IdleInhibitor&& other) noexcept;
    IdleInhibitor& operator=(IdleInhibitor&& other) noexcept;
    IdleInhibitor(const IdleInhibitor&) = delete;
    IdleInhibitor& operator=(const IdleInhibitor&) = delete;
    ~IdleInhibitor();

    // Asks logind on the system bus; fails with the D-Bus error's text when logind (or the
    // bus) is not there.
    static std::expected<IdleInhibitor, std::string> take(const std::string& who,
                                                          const std::string& why);

  private:
    explicit IdleInhibitor(int fd) : fd_(fd) {}

    int fd_ = -1;
};

} // namespace velmor::platform
