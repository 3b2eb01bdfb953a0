/*
 * Looks up one command's arguments by key and turns them into typed values or a full rejection
 * text. Each get overload picks a reader for its parameter kind and passes it to required or
 * optional, which do the lookup and wrap the reader's error through invalid. Both templates are
 * defined here because only the get overloads use them.
 */
#include "app/native/manager/command_args.hpp"

#include "app/native/manager/json_fields.hpp"

#include <fmt/format.h>

namespace velmor::manager {

const nlohmann::json* CommandArgs::find(std::string_view key) const {
    if (!args_.is_object()) {
        return nullptr;
    }
    const auto found = args_.find(key);
    return found == args_.end() ? nullptr : &*found;
}

std::string CommandArgs::missing_key(std::string_view key) const {
    // For command "pause" without "id" this gives "invalid args `id` for command `pause`: command
    // pause missing required key id".
    return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

template <typename T, typename Read>
std::expected<T, std::string> CommandArgs::required(std::string_view key, Read read) const {
    const nlohmann::json* value = find(key);
    // Only an absent key counts as missing. A key that holds null goes on to the reader, unlike in
    // optional.
    if (value == nullptr) {
        return std::unexpected(missing_key(key));
    }
    auto read_value = read(*value);
    if (!read_value) {
        return std::unexpected(invalid(key, read_value.error()));
    }
    return std::move(*read_value);
}

template <typename T, typename Read>
std::expected<std::optional<T>, std::string> CommandArgs::optional(std::string_view key,
                                                                   Read read) const {
    const nlohmann::json* value = find(key);
    // Absent and null both mean "not given" and succeed with an empty optional. A present value of
    // the wrong type is still an error.
    if (value == nullptr || value->is_null()) {
        return std::optional<T>{};
    }
    auto read_value = read(*value);
    if (!read_value) {
        return std::unexpected(invalid(key, read_value.error()));
    }
    return std::optional<T>(std::move(*read_value));
}

std::expected<std::string, std::string> CommandArgs::get(Text param) const {
    return required<std::string>(param.key, read_string);
}

std::expected<std::uint64_t, std::string> CommandArgs::get(Count param) const {
    return required<std::uint64_t>(param.key, read_u64);
}

std::expected<bool, std::string> CommandArgs::get(Flag param) const {
    return required<bool>(param.key, read_bool);
}

std::expected<std::optional<bool>, std::string> CommandArgs::get(OptionalFlag param) const {
    return optional<bool>(param.key, read_bool);
}

std::expected<std::optional<std::string>, std::string> CommandArgs::get(OptionalText param) const {
    return optional<std::string>(param.key, read_string);
}

} // namespace velmor::manager
