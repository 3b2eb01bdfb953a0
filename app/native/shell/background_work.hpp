#pragma once

#include "app/native/shell/desktop_shell.hpp"

namespace velmor::shell {

// The services that run beside the program for the rest of the run, started by the setup
// step after the socket service and before the queue is pumped, one line each, in their
// order: the schedule tick and keep-awake; first it removes what interrupted updates and
// tools installations left.
void start_background_work(DesktopShell& app);

// The watchers that the setup step starts last, once the tray stands: the clipboard watch.
void start_watchers(DesktopShell& app);

} // namespace velmor::shell
