#pragma once

#include "app/native/manager/desktop_services.hpp"

namespace velmor::services {

// The page commands that the desktop services answer.
class AppServices : public manager::DesktopServices {
  public:
    manager::ReplyValue run_schedule_now(manager::ShellHandle& app) override;
};

} // namespace velmor::services
