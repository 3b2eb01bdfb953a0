#pragma once

#include "app/native/manager/command_reply.hpp"

#include <string>

namespace velmor::manager {

class ShellHandle;

// The bodies of the desktop services' page commands. Each answers the command's reply value
// or its error text; until the services are built, every one answers `services_missing`.
class DesktopServices {
  public:
    virtual ~DesktopServices() = default;

    virtual ReplyValue run_schedule_now(ShellHandle& app);
    virtual ReplyValue video_status(ShellHandle& app);
    virtual ReplyValue open_link(const std::string& url);
    // These four run as tasks of their own.
    virtual ReplyValue check_update(ShellHandle& app);
    virtual ReplyValue enable_video(ShellHandle& app);
    virtual ReplyValue tobri_feed(ShellHandle& app);
    virtual ReplyValue install_update(ShellHandle& app);
};

inline constexpr std::string_view services_missing = "هذه الخدمة غير متوفرة بعد";

} // namespace velmor::manager
