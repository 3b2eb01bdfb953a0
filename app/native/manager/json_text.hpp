#pragma once

#include "json/strict_json.hpp"
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmor::manager {

// Typed records are written from ordered JSON (their field order); read values are plain.
using OrderedJson = nlohmann::ordered_json;
using JsonValue = nlohmann::json;

// No white space between tokens. Fails when a text holds invalid UTF-8 (only paths can).
std::expected<std::string, std::string> compact_text(const OrderedJson& value);
// Two spaces per level, one member or element per line, no line break at the end.
std::expected<std::string, std::string> pretty_text(const OrderedJson& value);

// One JSON value followed by nothing but white space, nested at most `strict_json::max_depth`
// deep. Also refuses a byte-order mark and a record's own key given twice in one object
// (`known` tells which keys are a record's own, every key of every object without it; the
// value of any other key is skipped whole).
std::expected<JsonValue, std::string> parse_strict(std::string_view text,
                                                   const strict_json::KeyFilter& known = {});

} // namespace velmor::manager
