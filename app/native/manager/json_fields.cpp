/*
 * Turns single JSON values into typed C++ values, or into an error text naming what was found and
 * what was expected. Each basic reader checks the JSON type before calling get, because the
 * library would otherwise throw or silently convert between kinds of number. The path and array
 * readers build on the basic ones and pass their errors on unchanged.
 */
#include "app/native/manager/json_fields.hpp"

#include <fmt/format.h>

namespace velmor::manager {
namespace {

// How the JSON reader names a value it did not expect.
std::string unexpected_value(const JsonValue& value) {
    switch (value.type()) {
    case JsonValue::value_t::null:
        return "null";
    case JsonValue::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_integer:
        return fmt::format("integer `{}`", value.dump());
    case JsonValue::value_t::number_float:
        return fmt::format("floating point `{}`", value.dump());
    case JsonValue::value_t::string:
        // dump adds the quotes and escapes, so the string a"b appears in the message as "a\"b".
        return fmt::format("string {}", value.dump());
    case JsonValue::value_t::array:
        return "sequence";
    case JsonValue::value_t::object:
        return "map";
    default:
        return "value";
    }
}

} // namespace

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string invalid_type(const JsonValue& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected_value(value), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

Read<std::uint64_t> read_u64(const JsonValue& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    // The library can also hold a non-negative number as signed, for instance when code built the
    // value from an int. So a signed 5 is accepted, while -1 and the float 1.0 both end in the
    // error below.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::unexpected(invalid_type(value, "u64"));
}

Read<bool> read_bool(const JsonValue& value) {
    if (!value.is_boolean()) {
        return std::unexpected(invalid_type(value, "a boolean"));
    }
    return value.get<bool>();
}

Read<std::string> read_string(const JsonValue& value) {
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, "a string"));
    }
    return value.get<std::string>();
}

Read<double> read_number(const JsonValue& value) {
    if (!value.is_number()) {
        return std::unexpected(invalid_type(value, "f64"));
    }
    // Integers pass the check as well and are converted, so 3 reads as 3.0; beyond 2^53 the result
    // may be rounded.
    return value.get<double>();
}

Read<std::filesystem::path> read_path(const JsonValue& value) {
    auto text = read_string(value);
    if (!text) {
        return std::unexpected(text.error());
    }
    return std::filesystem::path(std::move(*text));
}

Read<std::vector<std::uint64_t>> read_u64_array(const JsonValue& value, std::size_t count) {
    if (!value.is_array()) {
        return std::unexpected(invalid_type(value, fmt::format("an array of length {}", count)));
    }
    // The length is checked before the elements, so ["x"] read with a count of 2 reports its
    // length of 1 and not the string inside.
    if (value.size() != count) {
        return std::unexpected(
            invalid_length(value.size(), fmt::format("an array of length {}", count)));
    }
    std::vector<std::uint64_t> numbers;
    for (const auto& element : value) {
        auto number = read_u64(element);
        if (!number) {
            return std::unexpected(number.error());
        }
        numbers.push_back(*number);
    }
    return numbers;
}

} // namespace velmor::manager
