#include "app/native/services/app_services.hpp"

#include "app/native/manager/shell_handle.hpp"
#include "app/native/services/feed/maker_feed.hpp"
#include "app/native/services/links/link_opening.hpp"
#include "app/native/services/schedule/schedule_runner.hpp"
#include "app/native/services/update/update_command.hpp"
#include "app/native/services/video/video_installer.hpp"
#include "app/native/services/video/video_tools.hpp"
#include "platform/local_time.hpp"

namespace velmor::services {
namespace {

// Clears a busy flag when the work it guards ends.
class BusyGuard {
  public:
    explicit BusyGuard(std::atomic<bool>& flag) : flag_(flag) {}
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    ~BusyGuard() { flag_.store(false); }

  private:
    std::atomic<bool>& flag_;
};

} // namespace

AppServices::AppServices(ServiceSettings settings) : settings_(std::move(settings)) {}

manager::ReplyValue AppServices::run_schedule_now(manager::ShellHandle& app) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    start_scheduled_batch(app, platform::local_time_of(now));
    return nullptr;
}

manager::ReplyValue AppServices::video_status(manager::ShellHandle& app) {
    // The qualifier is needed: inside the class the plain name finds this member, not the free
    // function.
    return services::video_status(app);
}

manager::ReplyValue AppServices::open_link(const std::string& url) {
    if (auto opened = services::open_link(url, settings_.link_prefixes); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    return nullptr;
}

manager::ReplyValue AppServices::check_update(manager::ShellHandle& app) {
    return update_info(app, settings_);
}

manager::ReplyValue AppServices::enable_video(manager::ShellHandle& app) {
    // The exchange tests and claims the flag in one step, so of two simultaneous calls only one
    // sees false and goes on.
    if (video_setup_busy_.exchange(true)) {
        return std::unexpected(std::string("التفعيل جارٍ بالفعل"));
    }
    // Built only after the claim succeeds; otherwise a refused call would clear the flag of the
    // installation still running. It resets the flag on either return below.
    const BusyGuard busy(video_setup_busy_);
    if (auto installed = install_video_tools(app, settings_); !installed) {
        return std::unexpected(std::move(installed.error()));
    }
    return nullptr;
}

manager::ReplyValue AppServices::tobri_feed(manager::ShellHandle& app) {
    return maker_feed(app, settings_);
}

manager::ReplyValue AppServices::install_update(manager::ShellHandle& app) {
    if (update_busy_.exchange(true)) {
        return std::unexpected(std::string(update_running_text));
    }
    const BusyGuard busy(update_busy_);
    // The guard is destroyed after this call has produced the reply, so the flag covers the whole
    // call.
    return services::install_update(app, settings_);
}

} // namespace velmor::services
