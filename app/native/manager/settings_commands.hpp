#pragma once

#include "app/native/manager/schedule.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace velmor::manager {

class Downloads;
class ShellHandle;

// The page's view preferences; a value that is not given keeps the preference.
struct ViewPrefs {
    std::optional<bool> show_tobri;
    std::optional<bool> welcomed;
    std::optional<bool> notify;
    std::optional<bool> close_to_tray;
    std::optional<std::string> theme;
    std::optional<bool> sound;
    std::optional<bool> clip_watch;
};

inline constexpr std::uint64_t max_active_limit = 16;
inline constexpr std::uint64_t connections_limit = 32;

// Saves the queue limit (1 to 16) and the speed cap, which the running limiter takes at
// once, then pumps the queue.
void set_limits(ShellHandle& app, std::uint64_t max_active, std::uint64_t speed_limit);

// Saves the folder (which must exist) and the connection count (1 to 32) for new downloads.
std::expected<void, std::string> set_defaults(ShellHandle& app, const std::string& dir,
                                              std::uint64_t connections);

// Checks the schedule's times and after-action and saves it, times as "HH:MM".
std::expected<void, std::string> set_schedule(ShellHandle& app, Schedule schedule);

void set_view_prefs(ShellHandle& app, const ViewPrefs& view);

// Cancels the power action that follows the scheduled batch.
void cancel_after(Downloads& downloads);

std::string app_version();

} // namespace velmor::manager
