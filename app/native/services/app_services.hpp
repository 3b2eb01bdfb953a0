/*
 * Declares the object that implements the desktop service commands, holding one set of settings
 * and the busy state of the two installations for its lifetime.
 */
#pragma once

#include "app/native/manager/desktop_services.hpp"
#include "app/native/services/common/service_settings.hpp"

#include <atomic>

namespace velmor::services {

// The page commands that the desktop services answer.
class AppServices : public manager::DesktopServices {
  public:
    explicit AppServices(ServiceSettings settings = built_in_settings());

    manager::ReplyValue run_schedule_now(manager::ShellHandle& app) override;
    manager::ReplyValue video_status(manager::ShellHandle& app) override;
    manager::ReplyValue open_link(const std::string& url) override;
    manager::ReplyValue check_update(manager::ShellHandle& app) override;
    manager::ReplyValue enable_video(manager::ShellHandle& app) override;
    manager::ReplyValue tobri_feed(manager::ShellHandle& app) override;
    manager::ReplyValue install_update(manager::ShellHandle& app) override;

  private:
    ServiceSettings settings_;
    // There is one flag for each installation, so a video setup and an update do not refuse each
    // other. Both start clear.
    std::atomic<bool> video_setup_busy_{false};
    std::atomic<bool> update_busy_{false};
};

} // namespace velmor::services
