#pragma once

#include "app/native/manager/shell_handle.hpp"
#include "platform/desktop/tray_icon.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace velmor::shell {

// The running program as its desktop parts see it: the manager's handle, plus the window,
// tray and exit path. Called from the main thread unless said otherwise.
class DesktopShell : public manager::ShellHandle {
  public:
    // Hides the main window; from any thread, returns at once.
    virtual void hide_main_window() = 0;

    // Starts the exit path on a thread of its own, once; later calls are ignored.
    virtual void start_exit_path() = 0;

    // Keeps a background worker for the rest of the run; nothing waits for it to end.
    virtual void adopt_worker(std::jthread worker) = 0;

    // Puts the tray icon with its menu in the notification area for the rest of the run.
    virtual std::expected<void, std::string>
    install_tray(const platform::desktop::TrayIconOptions& options,
                 std::function<void(std::string_view id)> on_item) = 0;
};

} // namespace velmor::shell
