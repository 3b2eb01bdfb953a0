/*
 * Control characters other than tab and bytes from 0x7F up are refused; an empty value passes.
 */
#include "engine/header_text.hpp"

#include <algorithm>

namespace velmor::engine {

bool is_visible_text(std::string_view value) {
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

} // namespace velmor::engine
