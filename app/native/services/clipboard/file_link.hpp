#pragma once

#include <cstddef>
#include <string_view>

namespace velmor::services {

inline constexpr std::size_t file_link_max_bytes = 4096;

// An http(s) link whose path names a file with a known download extension, white space
// at both ends aside.
bool looks_like_file_link(std::string_view text);

} // namespace velmor::services
