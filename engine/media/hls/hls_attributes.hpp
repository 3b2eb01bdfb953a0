#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::engine {

// The (key, value) pairs written after a playlist tag's colon, in order; keys may repeat.
using AttributeList = std::vector<std::pair<std::string, std::string>>;

AttributeList parse_attribute_list(std::string_view text);

// The value of the first pair whose key equals `key` ignoring ASCII letter case.
std::optional<std::string_view> attribute_value(const AttributeList& attributes,
                                                std::string_view key);

bool has_uri_attribute(const AttributeList& attributes);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

} // namespace velmor::engine
