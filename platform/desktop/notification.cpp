/*
 * Sends a notification through libnotify, which the first successful call initialises with its own
 * app name; later names are not used. The mutex lets one caller in at a time, so two threads
 * cannot both initialise it.
 */
#include "platform/desktop/notification.hpp"

#include <libnotify/notify.h>
#include <mutex>
#include <string>

namespace velmor::platform::desktop {

void show_desktop_notification(std::string_view app_name, std::string_view title,
                               std::string_view body) {
    static std::mutex mutex;
    std::scoped_lock lock(mutex);
    if (!notify_is_initted() && !notify_init(std::string(app_name).c_str())) {
        return;
    }
    NotifyNotification* notification =
        notify_notification_new(std::string(title).c_str(), std::string(body).c_str(), nullptr);
    notify_notification_show(notification, nullptr);
    g_object_unref(notification);
}

} // namespace velmor::platform::desktop
