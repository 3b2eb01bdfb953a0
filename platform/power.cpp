/*
 * Maps the action to a systemctl verb and spawns it detached; anything but shutdown means suspend.
 */
#include "platform/power.hpp"

#include "platform/detached_process.hpp"

namespace velmor::platform {

std::expected<void, OsError> start_power_action(PowerAction action) {
    const char* verb = action == PowerAction::shutdown ? "poweroff" : "suspend";
    return spawn_detached({"systemctl", verb});
}

} // namespace velmor::platform
