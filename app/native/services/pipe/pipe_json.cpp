/*
 * Passes a request line through the strict JSON reader and reports any refusal as an empty
 * optional.
 */
#include "app/native/services/pipe/pipe_json.hpp"

namespace velmor::services {

std::optional<manager::JsonValue> parse_request_line(std::string_view line) {
    auto value = strict_json::read(line, {.repeated = strict_json::RepeatedKeys::keep_last});
    if (!value) {
        return std::nullopt;
    }
    return std::move(*value);
}

} // namespace velmor::services
