/*
 * Parses a Content-Range header leniently: blanks around its parts are ignored and an unreadable
 * last byte or total just stays empty, while a missing unit, slash, dash or start gives nothing.
 */
#include "engine/http/client/content_range.hpp"

#include "engine/http/client/header_text.hpp"

#include <charconv>
#include <string_view>

namespace velmor::engine {
namespace {

std::string_view trim(std::string_view text) {
    return trim_characters(text, " \t");
}

// An unsigned decimal that fits 64 bits, with an optional leading "+".
std::optional<std::uint64_t> parse_number(std::string_view text) {
    text = trim(text);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars reports a value past 64 bits as an error, and stopping before the end refuses
    // text such as "12x".
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<ContentRange> parse_content_range(const std::optional<std::string>& header) {
    if (!header || !is_visible_text(*header)) {
        return std::nullopt;
    }
    std::string_view value = trim(*header);
    if (!value.starts_with("bytes")) {
        return std::nullopt;
    }
    value = trim(value.substr(5));
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view range = value.substr(0, slash);
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto start = parse_number(range.substr(0, dash));
    if (!start) {
        return std::nullopt;
    }
    return ContentRange{.start = *start,
                        .last = parse_number(range.substr(dash + 1)),
                        .total = parse_number(value.substr(slash + 1))};
}

} // namespace velmor::engine
