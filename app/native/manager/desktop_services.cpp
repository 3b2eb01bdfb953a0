/*
 * Defines bodies for the pure virtual service methods, each refusing with the services_missing
 * text. A concrete class must still override every one of them, and these bodies are reached only
 * by a qualified call such as DesktopServices::video_status(app).
 */
#include "app/native/manager/desktop_services.hpp"

namespace velmor::manager {
namespace {

ReplyValue missing() {
    return std::unexpected(std::string(services_missing));
}

} // namespace

ReplyValue DesktopServices::run_schedule_now(ShellHandle&) {
    return missing();
}

ReplyValue DesktopServices::video_status(ShellHandle&) {
    return missing();
}

ReplyValue DesktopServices::open_link(const std::string&) {
    return missing();
}

ReplyValue DesktopServices::check_update(ShellHandle&) {
    return missing();
}

ReplyValue DesktopServices::enable_video(ShellHandle&) {
    return missing();
}

ReplyValue DesktopServices::tobri_feed(ShellHandle&) {
    return missing();
}

ReplyValue DesktopServices::install_update(ShellHandle&) {
    return missing();
}

} // namespace velmor::manager
