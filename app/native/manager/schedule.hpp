#pragma once

#include "app/native/manager/json_fields.hpp"

#include <array>
#include <optional>
#include <string>

namespace velmor::manager {

// The daily schedule. Texts are kept exactly as given; only `set_schedule` checks them.
struct Schedule {
    bool enabled = false;
    std::string start;
    std::optional<std::string> stop;
    std::array<bool, 7> days{}; // index 0 is Sunday
    std::string after;

    bool operator==(const Schedule&) const = default;
};

Schedule schedule_default();

OrderedJson schedule_to_json(const Schedule& schedule);

// Reads a schedule from an object (keys enabled, start, stop, days, after; stop optional)
// or from an array of the five values in that order.
Read<Schedule> visit_schedule_map(const JsonValue& value);

// Whether `key` is one of the schedule's own keys.
bool is_schedule_key(std::string_view key);

// The `schedule` argument of `set_schedule`: the reason of a refusal, which the
// dispatcher wraps in its invalid-argument text.
Read<Schedule> decode_schedule_arg(const JsonValue& arguments);

} // namespace velmor::manager
