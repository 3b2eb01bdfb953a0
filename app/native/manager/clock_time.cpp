/*
 * Converts between clock text and ClockTime. Parsing splits at the first colon and checks each
 * side with its own upper limit, so "7:5" gives hour 7 and minute 5, which formats back as
 * "07:05".
 */
#include "app/native/manager/clock_time.hpp"

#include <fmt/format.h>

namespace velmor::manager {
namespace {

// One or two ASCII digits forming a number up to `max`.
std::optional<int> read_field(std::string_view digits, int max) {
    // The length limit keeps the value at 99 or less, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 2) {
        return std::nullopt;
    }
    int value = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + (digit - '0');
    }
    if (value > max) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<ClockTime> parse_clock_time(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto hour = read_field(text.substr(0, colon), 23);
    // Everything after the first colon counts as the minute, so "1:2:3" fails here because "2:3"
    // is three characters long.
    const auto minute = read_field(text.substr(colon + 1), 59);
    if (!hour || !minute) {
        return std::nullopt;
    }
    return ClockTime{*hour, *minute};
}

std::string format_clock_time(ClockTime time) {
    return fmt::format("{:02}:{:02}", time.hour, time.minute);
}

} // namespace velmor::manager
