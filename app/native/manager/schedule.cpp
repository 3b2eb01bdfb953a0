/*
 * Converts the daily schedule to and from JSON. Reading accepts an object with named keys or an
 * array of five values, and both forms go through the same table of field readers, so a field is
 * decoded alike in either. Each step returns the value or an error text, and the first error ends
 * the reading. Only shape and type are judged here; whether a time or an after-action makes sense
 * is left to the code that stores the schedule.
 */
#include "app/native/manager/schedule.hpp"

#include <fmt/format.h>

namespace velmor::manager {
namespace {

constexpr std::size_t weekday_count = 7;
constexpr std::size_t schedule_field_count = 5;

Read<std::array<bool, 7>> read_days(const JsonValue& value) {
    if (!value.is_array()) {
        return std::unexpected(invalid_type(value, "an array of length 7"));
    }
    std::array<bool, weekday_count> days{};
    // Elements are read before the length is judged, so an array of three whose second element is
    // unreadable reports that element, not its length. The index bound keeps a longer array from
    // writing past `days`.
    for (std::size_t index = 0; index < weekday_count && index < value.size(); ++index) {
        if (auto read = assign(days[index], read_bool(value[index])); !read) {
            return std::unexpected(read.error());
        }
    }
    if (value.size() < weekday_count) {
        return std::unexpected(invalid_length(value.size(), "an array of length 7"));
    }
    if (value.size() > weekday_count) {
        return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
    }
    return days;
}

// The order is part of the format: schedule_from_array reads index 0 with the first entry and
// index 3 with the `days` entry. Moving a row changes what array input means, and adding one needs
// a new schedule_field_count and new error text.
const std::array<FieldReader<Schedule>, schedule_field_count> schedule_fields = {{
    {"enabled", true,
     [](Schedule& s, const JsonValue& v) { return assign(s.enabled, read_bool(v)); }},
    {"start", true,
     [](Schedule& s, const JsonValue& v) { return assign(s.start, read_string(v)); }},
    {"stop", false,
     [](Schedule& s, const JsonValue& v) { return assign(s.stop, read_optional(v, read_string)); }},
    {"days", true, [](Schedule& s, const JsonValue& v) { return assign(s.days, read_days(v)); }},
    {"after", true,
     [](Schedule& s, const JsonValue& v) { return assign(s.after, read_string(v)); }},
}};

Read<Schedule> schedule_from_object(const JsonValue& value) {
    Schedule schedule;
    if (auto read = read_fields(value, schedule_fields, schedule); !read) {
        return std::unexpected(read.error());
    }
    return schedule;
}

Read<Schedule> schedule_from_array(const JsonValue& value) {
    Schedule schedule;
    for (std::size_t index = 0; index < schedule_field_count && index < value.size(); ++index) {
        if (auto read = schedule_fields[index].read(schedule, value[index]); !read) {
            return std::unexpected(read.error());
        }
    }
    // The array form needs all five places, `stop` included, since a value is known only by its
    // position. Four values fail here even though the object form may omit `stop`.
    if (value.size() < schedule_field_count) {
        return std::unexpected(invalid_length(value.size(), "struct Schedule with 5 elements"));
    }
    if (value.size() > schedule_field_count) {
        return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
    }
    return schedule;
}

} // namespace

// `enabled` and `stop` keep their initial values, so the default schedule is off and has no stop
// time.
Schedule schedule_default() {
    Schedule schedule;
    schedule.start = "02:00";
    schedule.days.fill(true);
    schedule.after = "none";
    return schedule;
}

OrderedJson schedule_to_json(const Schedule& schedule) {
    OrderedJson json = OrderedJson::object();
    json["enabled"] = schedule.enabled;
    json["start"] = schedule.start;
    // A schedule without a stop time still writes the key, with null as its value.
    json["stop"] = schedule.stop ? OrderedJson(*schedule.stop) : OrderedJson(nullptr);
    json["days"] = schedule.days;
    json["after"] = schedule.after;
    return json;
}

bool is_schedule_key(std::string_view key) {
    return names_field(schedule_fields, key);
}

Read<Schedule> visit_schedule_map(const JsonValue& value) {
    if (value.is_object()) {
        return schedule_from_object(value);
    }
    if (value.is_array()) {
        return schedule_from_array(value);
    }
    return std::unexpected(invalid_type(value, "struct Schedule"));
}

Read<Schedule> decode_schedule_arg(const JsonValue& arguments) {
    // A missing key has its own message. A `schedule` that is present but null passes this check
    // and is refused by visit_schedule_map as the wrong type.
    if (!arguments.is_object() || !arguments.contains("schedule")) {
        return std::unexpected(std::string("command set_schedule missing required key schedule"));
    }
    return visit_schedule_map(arguments["schedule"]);
}

} // namespace velmor::manager
