#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::manager {
class ShellHandle;
}

namespace velmor::services {

// A batch starts from its start minute to nine minutes after it.
inline constexpr int start_window_minutes = 10;
inline constexpr int minutes_per_day = 1440;
// The number the page counts down from before the power action.
inline constexpr int countdown_seconds = 60;
inline constexpr std::chrono::milliseconds power_action_wait{countdown_seconds * 1000};

inline constexpr std::string_view nothing_scheduled_notice = "حان موعد الجدولة، ولا تحميلات مجدولة";
inline constexpr std::string_view batch_started_notice = "بدأت دفعة الجدولة: {} تحميل";
inline constexpr std::string_view stop_time_notice =
    "انتهى وقت الجدولة: أُعيدت التحميلات الجارية إلى «مجدول» لتكمل في الموعد القادم";
inline constexpr std::string_view batch_finished_notice = "انتهت تحميلات الجدولة";

// Minutes since midnight of "H:M", each side a decimal integer with an optional sign and
// no range check ("25:99" is 1599); nothing for any other text.
std::optional<std::int32_t> parse_hhmm(std::string_view text);

// One look at the schedule at the instant `now`, in the user's time zone of that moment:
// starts a selected day's batch inside its window (once per date), or ends the active
// batch at the first stop time after it began. `power_wait` is handed to the power action.
void check_schedule(manager::ShellHandle& app, std::chrono::sys_seconds now,
                    std::chrono::milliseconds power_wait = power_action_wait);

// Moves every scheduled download to the queue and marks the batch active when it moved
// any; the page's "run now" and the daily start both come here. The batch runs until the
// first stop time after `since` (the wall-clock time it began at).
void start_scheduled_batch(manager::ShellHandle& app, std::chrono::local_seconds since,
                           std::chrono::milliseconds power_wait = power_action_wait);

// Ends the active batch once nothing of it runs or waits in the queue: the end notice, or
// the countdown followed by the power action.
void finish_batch_check(manager::ShellHandle& app,
                        std::chrono::milliseconds power_wait = power_action_wait);

} // namespace velmor::services
