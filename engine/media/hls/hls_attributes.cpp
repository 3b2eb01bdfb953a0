/*
 * Splits the attribute text of a playlist tag into pairs and looks them up by key. The parser
 * shortens one view from the front: a key up to "=", a value by take_value, then the separating
 * commas. It is lenient, keeping the pairs read so far when the remaining text has no "=".
 */
#include "engine/media/hls/hls_attributes.hpp"

#include "engine/shared/utf8.hpp"

#include <algorithm>

namespace velmor::engine {
namespace {

char ascii_lower(char c) {
    // Only A to Z change, whatever the locale; bytes of multi-byte UTF-8 characters stay as they
    // are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes one value off the front of `rest` (just after the "=").
std::string take_value(std::string_view& rest) {
    // Commas inside quotes belong to the value: from "a,b",X=1 it takes a,b and leaves ,X=1.
    // Without a closing quote the value runs to the end of the text.
    if (rest.starts_with('"')) {
        const auto close = rest.find('"', 1);
        std::string value(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
        rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
        return value;
    }
    const auto comma = rest.find(',');
    std::string value(rest.substr(0, comma));
    // The comma is left in place for the caller, which skips separators after both kinds of value.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma);
    return value;
}

} // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

AttributeList parse_attribute_list(std::string_view text) {
    AttributeList attributes;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto equals = rest.find('=');
        if (equals == std::string_view::npos) {
            break;
        }
        std::string key(utf8::trim_whitespace(rest.substr(0, equals)));
        // Each pass removes at least the "=", so the loop ends for any input.
        rest.remove_prefix(equals + 1);
        std::string value = take_value(rest);
        // Skips a run of commas, so empty entries produce no pairs.
        while (rest.starts_with(',')) {
            rest.remove_prefix(1);
        }
        attributes.emplace_back(std::move(key), std::move(value));
    }
    return attributes;
}

std::optional<std::string_view> attribute_value(const AttributeList& attributes,
                                                std::string_view key) {
    for (const auto& [name, value] : attributes) {
        if (equals_ignoring_ascii_case(name, key)) {
            // The view points into the list and is valid only while that list is alive and
            // unchanged.
            return value;
        }
    }
    return std::nullopt;
}

bool has_uri_attribute(const AttributeList& attributes) {
    // An attribute that is present with an empty value counts too.
    return attribute_value(attributes, "URI").has_value();
}

} // namespace velmor::engine
