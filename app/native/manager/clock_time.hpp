#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor::manager {

// A time of day in hours and minutes.
struct ClockTime {
    int hour = 0;
    int minute = 0;
};

// Reads "H:MM" or "HH:MM" (one or two digits each, hour 0-23, minute 0-59, nothing else).
std::optional<ClockTime> parse_clock_time(std::string_view text);

// Always two digits each: "02:05".
std::string format_clock_time(ClockTime time);

} // namespace velmor::manager
