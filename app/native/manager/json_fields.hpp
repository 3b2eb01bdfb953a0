#pragma once

#include "app/native/manager/json_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::manager {

// Readers of single JSON values by the strict rules: exact JSON types, unsigned numbers
// checked as such, nothing clamped. Errors are worded like the JSON reader's.
template <typename T> using Read = std::expected<T, std::string>;

std::string missing_field(std::string_view key);
std::string invalid_type(const JsonValue& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

Read<std::uint64_t> read_u64(const JsonValue& value);
Read<bool> read_bool(const JsonValue& value);
Read<std::string> read_string(const JsonValue& value);
Read<double> read_number(const JsonValue& value);
Read<std::filesystem::path> read_path(const JsonValue& value);
// An array of exactly `count` unsigned numbers.
Read<std::vector<std::uint64_t>> read_u64_array(const JsonValue& value, std::size_t count);

// null gives none; anything else goes to `read`.
template <typename Reader>
auto read_optional(const JsonValue& value, Reader read)
    -> Read<std::optional<typename decltype(read(value))::value_type>> {
    if (value.is_null()) {
        return std::nullopt;
    }
    return read(value);
}

// Stores a successful read into `target`; passes a failure on.
template <typename T, typename U> Read<void> assign(T& target, Read<U> read) {
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    target = std::move(*read);
    return {};
}

// One member of a record read from a JSON object.
template <typename Record> struct FieldReader {
    std::string_view key;
    bool required;
    Read<void> (*read)(Record& record, const JsonValue& value);
};

// Whether `key` names one of the fields exactly.
template <typename Record, std::size_t Count>
bool names_field(const std::array<FieldReader<Record>, Count>& fields, std::string_view key) {
    return std::ranges::any_of(fields, [&](const auto& field) { return field.key == key; });
}

// Reads the members of `object` whose keys match a field exactly (others are skipped),
// then fails on the first required field that was absent.
template <typename Record, std::size_t Count>
Read<void> read_fields(const JsonValue& object,
                       const std::array<FieldReader<Record>, Count>& fields, Record& record) {
    std::array<bool, Count> seen{};
    for (const auto& [key, member] : object.items()) {
        for (std::size_t index = 0; index < Count; ++index) {
            if (fields[index].key != key) {
                continue;
            }
            if (auto read = fields[index].read(record, member); !read) {
                return read;
            }
            seen[index] = true;
        }
    }
    for (std::size_t index = 0; index < Count; ++index) {
        if (fields[index].required && !seen[index]) {
            return std::unexpected(missing_field(fields[index].key));
        }
    }
    return {};
}

} // namespace velmor::manager
