#pragma once

#include "app/native/shell/desktop_shell.hpp"

#include <string_view>

namespace velmor::shell {

inline constexpr std::string_view background_notice_title = "Velmor يعمل في الخلفية";
inline constexpr std::string_view background_notice_body =
    "التحميلات مستمرة. افتحه من أيقونته في شريط النظام، أو اختر «خروج» منها.";

// The main window's close button (the window itself stays open): with close_to_tray on it
// hides the window and, the first time, shows the background notice and remembers that in
// the preferences; with it off it starts the exit path.
void on_main_window_close(DesktopShell& app);

} // namespace velmor::shell
