/*
 * Converts between JSON values and text, handing failures back as error strings.
 */
#include "app/native/manager/json_text.hpp"

namespace velmor::manager {
namespace {

constexpr std::string_view invalid_utf8 = "path contains invalid UTF-8 characters";

std::expected<std::string, std::string> dump(const OrderedJson& value, int indent) {
    try {
        // By default dump throws a type_error when a string holds invalid UTF-8; catching it here
        // keeps that exception from reaching callers, who only test the returned value.
        return value.dump(indent);
    } catch (const nlohmann::json::type_error&) {
        return std::unexpected(std::string(invalid_utf8));
    }
}

} // namespace

std::expected<std::string, std::string> compact_text(const OrderedJson& value) {
    // A negative indent makes the library write everything on one line; 0 would still insert line
    // breaks.
    return dump(value, -1);
}

std::expected<std::string, std::string> pretty_text(const OrderedJson& value) {
    return dump(value, 2);
}

std::expected<JsonValue, std::string> parse_strict(std::string_view text,
                                                   const strict_json::KeyFilter& known) {
    auto value = strict_json::read(text, {.counted = known});
    if (!value) {
        return std::unexpected(strict_json::describe(value.error()));
    }
    return std::move(*value);
}

} // namespace velmor::manager
