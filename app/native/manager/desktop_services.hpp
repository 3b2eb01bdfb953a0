#pragma once

#include "app/native/manager/command_reply.hpp"

#include <string>

namespace velmor::manager {

class ShellHandle;

// The bodies of the desktop services' page commands. Each answers the command's reply value
// or its error text.
class DesktopServices {
  public:
    virtual ~DesktopServices() = default;

    virtual ReplyValue run_schedule_now(ShellHandle& app) = 0;
    virtual ReplyValue video_status(ShellHandle& app) = 0;
    virtual ReplyValue open_link(const std::string& url) = 0;
    // These four run as tasks of their own.
    virtual ReplyValue check_update(ShellHandle& app) = 0;
    virtual ReplyValue enable_video(ShellHandle& app) = 0;
    virtual ReplyValue tobri_feed(ShellHandle& app) = 0;
    virtual ReplyValue install_update(ShellHandle& app) = 0;
};

} // namespace velmor::manager
