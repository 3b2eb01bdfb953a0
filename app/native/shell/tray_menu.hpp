#pragma once

#include "app/native/shell/desktop_shell.hpp"

#include <string_view>

namespace velmor::shell {

inline constexpr std::string_view tray_id = "main";
inline constexpr std::string_view tray_tooltip = "Velmor — مدير التحميل";

// The tray icon with its menu: show, pause_all, resume_all, a separator, quit. The show
// entry is also what a middle click on the icon activates.
platform::desktop::TrayIconOptions tray_icon_options();

// Acts on an activated menu entry by its exact id; any other id does nothing.
void tray_menu_handler(DesktopShell& app, std::string_view id);

} // namespace velmor::shell
