/*
 * Checks and trims header text; a trimmed result is a view into the caller's text, which must
 * outlive it.
 */
#include "engine/http/client/header_text.hpp"

#include <algorithm>

namespace velmor::engine {

bool is_visible_text(std::string_view value) {
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

std::string_view trim_characters(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    // Empty text, or text made only of these characters, gives an empty view.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

} // namespace velmor::engine
