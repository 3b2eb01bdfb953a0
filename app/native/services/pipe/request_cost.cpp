#include "app/native/services/pipe/request_cost.hpp"

namespace velmor::services {

bool within_request_cost(std::string_view line, std::size_t max_values) {
    std::size_t values = 1;
    bool in_string = false;
    bool escaped = false;
    for (const char c : line) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == ',' || c == ':' || c == '[' || c == '{') {
            if (++values > max_values) {
                return false;
            }
        }
    }
    return true;
}

} // namespace velmor::services
