#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::platform::desktop {

// One entry of the tray menu; an entry with an empty id is a separator.
struct TrayMenuEntry {
    std::string id;
    std::string text;
};

struct TrayIconOptions {
    std::string id;
    std::string tooltip;
    // The icon's theme name, looked up in `icon_theme_folder` first when that is given.
    std::string icon_name;
    std::filesystem::path icon_theme_folder;
    std::vector<TrayMenuEntry> menu;
    // The entry that a middle click on the icon activates (indicators have no left click:
    // a click opens the menu).
    std::string secondary_activate;
};

// Puts an indicator with its menu in the notification area for the rest of the run; the
// main loop calls `on_item` with the id of each activated entry. On the main thread.
std::expected<void, std::string>
install_tray_icon(const TrayIconOptions& options, std::function<void(std::string_view id)> on_item);

} // namespace velmor::platform::desktop
