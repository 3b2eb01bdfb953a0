#pragma once

#include "app/native/shell/desktop_shell.hpp"

namespace velmor::shell {

// The services that run beside the program for the rest of the run, started by the setup
// step before the queue is pumped, one after another in this file's order.
void start_background_work(DesktopShell& app);

// The watchers that the setup step starts last, once the tray stands.
void start_watchers(DesktopShell& app);

} // namespace velmor::shell
