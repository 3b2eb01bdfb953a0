#pragma once

#include <cstddef>
#include <string_view>

namespace velmor::strict_json {

// Calls `visit(index, byte)` for each byte of a JSON text that lies outside its strings, the
// quotation marks excluded, until `visit` gives false. The text need not be valid JSON.
template <typename Visit> void visit_bytes_outside_strings(std::string_view text, Visit visit) {
    bool in_string = false;
    bool escaped = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (!visit(index, c)) {
            return;
        }
    }
}

} // namespace velmor::strict_json
