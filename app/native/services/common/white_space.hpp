#pragma once

#include <string_view>

namespace velmor::services {

// Unicode White_Space (25 code points) on UTF-8 text.
std::string_view trim_white_space(std::string_view text);
bool contains_white_space(std::string_view text);

} // namespace velmor::services
