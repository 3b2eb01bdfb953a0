#include "app/native/manager/json_text.hpp"

#include <fmt/format.h>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velmor::manager {
namespace {

constexpr std::string_view invalid_utf8 = "path contains invalid UTF-8 characters";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::expected<std::string, std::string> dump(const OrderedJson& value, int indent) {
    try {
        return value.dump(indent);
    } catch (const nlohmann::json::type_error&) {
        return std::unexpected(std::string(invalid_utf8));
    }
}

} // namespace

std::expected<std::string, std::string> compact_text(const OrderedJson& value) {
    return dump(value, -1);
}

std::expected<std::string, std::string> pretty_text(const OrderedJson& value) {
    return dump(value, 2);
}

std::expected<JsonValue, std::string> parse_strict(std::string_view text,
                                                   const engine::KeyFilter& known) {
    if (text.starts_with(byte_order_mark)) {
        return std::unexpected(std::string("expected value at line 1 column 1"));
    }
    auto watch = std::make_shared<engine::RepeatedKeyWatch>(known);
    try {
        auto value =
            JsonValue::parse(text, [watch](int, JsonValue::parse_event_t event, JsonValue& parsed) {
                return watch->on_event(event, parsed);
            });
        if (watch->repeated()) {
            return std::unexpected(fmt::format("duplicate field `{}`", *watch->repeated()));
        }
        return value;
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

} // namespace velmor::manager
