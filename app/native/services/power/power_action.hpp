#pragma once

#include "app/native/services/schedule/schedule_runner.hpp"

#include <string>
#include <string_view>

namespace velmor::manager {
class ShellHandle;
}

namespace velmor::services {

inline constexpr std::string_view power_cancelled_notice = "أُلغي ما بعد الانتهاء";
inline constexpr std::string_view power_rehearsal_notice = "تجربة: كان سيُنفَّذ «{}» الآن";
inline constexpr std::string_view shutdown_label = "إطفاء الجهاز";
inline constexpr std::string_view sleep_label = "سكون الجهاز";
// Set to exactly "1", the power action only announces what it would do.
inline constexpr const char* dry_power_variable = "VELMOR_DRY_POWER";

// What follows a finished scheduled batch: waits `wait`, then, unless the user cancelled
// meanwhile, saves the list and powers off (`after` "shutdown") or suspends (any other
// text). Runs as a task of its own.
void power_action_after_finish(manager::ShellHandle& app, const std::string& after,
                               std::chrono::milliseconds wait = power_action_wait);

} // namespace velmor::services
