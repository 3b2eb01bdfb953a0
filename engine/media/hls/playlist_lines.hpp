#pragma once

#include <string_view>
#include <vector>

namespace velmor::engine {

// The lines of a playlist (valid UTF-8), split at line feeds and trimmed of Unicode
// white space; a final line feed adds no empty line.
std::vector<std::string_view> playlist_lines(std::string_view text);

} // namespace velmor::engine
