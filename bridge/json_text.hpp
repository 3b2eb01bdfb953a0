#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmor::bridge {

// Objects keep their keys in ascending byte order.
using Json = nlohmann::json;

// One JSON value with nothing but JSON white space around it (a NUL byte after it is no
// white space), in valid UTF-8 and nested at most 127 deep; a key given twice keeps its last
// value. A failure reads
// "<description> at line L column C", the column counted in bytes within its line; the
// empty text gives "EOF while parsing a value at line 1 column 0".
std::expected<Json, std::string> read_json(std::string_view text);

// One line without white space between tokens, keys in ascending byte order, only the
// characters that JSON requires escaped (a byte that is not UTF-8 becomes U+FFFD).
std::string compact_json(const Json& value);

} // namespace velmor::bridge
