#pragma once

#include <string_view>

namespace velmor::engine {

// A header value made of visible ASCII and tabs only.
bool is_visible_text(std::string_view value);

// `text` without any of `characters` at either end.
std::string_view trim_characters(std::string_view text, std::string_view characters);

} // namespace velmor::engine
