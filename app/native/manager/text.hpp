#pragma once

#include <string>
#include <string_view>

namespace velmor::manager {

// `text` without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when `text` holds nothing but Unicode white space.
bool is_blank(std::string_view text);

// `bytes` as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace velmor::manager
