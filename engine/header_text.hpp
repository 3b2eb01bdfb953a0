#pragma once

#include <string_view>

namespace velmor::engine {

// A header value made of visible ASCII and tabs only.
bool is_visible_text(std::string_view value);

} // namespace velmor::engine
