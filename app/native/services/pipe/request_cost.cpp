/*
 * Bounds the cost of a request line by counting punctuation.
 */
#include "app/native/services/pipe/request_cost.hpp"

#include "json/outside_strings.hpp"

namespace velmor::services {

bool within_request_cost(std::string_view line, std::size_t max_values) {
    // Starts at 1 for the outermost value. {"a":1,"b":2} gives 1 + 1 brace + 2 colons + 1 comma =
    // 5, more than its three values.
    std::size_t values = 1;
    strict_json::visit_bytes_outside_strings(line, [&](std::size_t, char c) {
        if (c == ',' || c == ':' || c == '[' || c == '{') {
            ++values;
        }
        return values <= max_values;
    });
    return values <= max_values;
}

} // namespace velmor::services
