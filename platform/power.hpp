#pragma once

#include "platform/os_error.hpp"

#include <expected>

namespace velmor::platform {

enum class PowerAction { sleep, shutdown };

// Asks the system to suspend or to power off (`systemctl suspend` / `systemctl poweroff`)
// and returns without waiting; the child is reaped in the background.
std::expected<void, OsError> start_power_action(PowerAction action);

} // namespace velmor::platform
