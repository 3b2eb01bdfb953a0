#pragma once

#include "app/native/shell/desktop_shell.hpp"

#include <expected>
#include <functional>
#include <string>

namespace velmor::shell {

// The setup step, run once on the main thread when the loop starts and the window stands:
// restores the list (interrupted downloads paused) and the preferences, prepares the video
// tools' environment, calls `start_socket_service`, starts the rest of the background
// work, lets the queue start what may run, installs the tray and starts the watchers.
// Fails with the data folder's or the tray's error; the socket service then runs already.
std::expected<void, std::string> setup_app(DesktopShell& app,
                                           const std::function<void()>& start_socket_service);

} // namespace velmor::shell
