/*
 * Carries out what was chosen to follow a scheduled batch, on a thread that it blocks for the
 * whole wait. Cancelling works through a flag in the shared schedule state, which is looked at
 * once, after the wait.
 */
#include "app/native/services/power/power_action.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "app/native/services/common/page_events.hpp"
#include "platform/environment.hpp"
#include "platform/power.hpp"

#include <fmt/format.h>
#include <thread>
#include <utility>

namespace velmor::services {

void power_action_after_finish(manager::ShellHandle& app, const std::string& after,
                               std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    // Read and cleared under one lock, so a cancellation is used up here and cannot also stop a
    // later batch's action.
    if (std::exchange(app.downloads().schedule_runtime.lock()->cancel_after, false)) {
        emit_notice(app, power_cancelled_notice);
        return;
    }
    // Saved first, because the process may not outlive a shutdown; a rehearsal saves too.
    manager::save_downloads(app);
    const bool shutdown = after == "shutdown";
    if (platform::environment_variable(dry_power_variable) == "1") {
        emit_notice(app, fmt::format(fmt::runtime(power_rehearsal_notice),
                                     shutdown ? shutdown_label : sleep_label));
        return;
    }
    // A child that cannot be started leaves the computer on; nothing is reported.
    (void)platform::start_power_action(shutdown ? platform::PowerAction::shutdown
                                                : platform::PowerAction::sleep);
}

} // namespace velmor::services
