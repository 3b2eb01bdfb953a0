#pragma once

#include <string_view>

namespace velmor::platform::desktop {

// Shows one desktop notification; every failure is ignored. From any thread.
void show_desktop_notification(std::string_view app_name, std::string_view title,
                               std::string_view body);

} // namespace velmor::platform::desktop
