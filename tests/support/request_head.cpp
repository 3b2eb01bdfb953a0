/*
 * Parses HTTP/1.x request heads and single byte ranges. Both parsers consume their text from the
 * front through take_until, which shortens the view it is given, and return no value for input
 * they do not accept. Header names are stored in lower case, so RecordedRequest::header must be
 * asked in lower case too.
 */
#include "tests/support/request_head.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velmor::testing {
namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lower(std::string_view text) {
    std::string result(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::ranges::transform(result, result.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Splits off the text up to `separator`; the whole rest when there is none.
std::string_view take_until(std::string_view& text, std::string_view separator) {
    const auto end = text.find(separator);
    const auto part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + separator.size());
    return part;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first non-digit: "12x" yields 12 with `end` at the x.
    // Requiring `end` to reach the end of the text rejects that, and `error` catches numbers too
    // large for 64 bits.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view lower_name) const {
    // With repeated headers the first one wins.
    const auto found = std::ranges::find_if(
        headers, [&](const auto& header) { return header.first == lower_name; });
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<RecordedRequest> parse_request_head(std::string_view head) {
    auto line = take_until(head, "\r\n");
    RecordedRequest request;
    request.method = take_until(line, " ");
    request.target = take_until(line, " ");
    // After the two splits `line` holds only what follows the second space, which must be the
    // version.
    if (request.method.empty() || request.target.empty() || !line.starts_with("HTTP/1.")) {
        return std::nullopt;
    }
    while (!head.empty()) {
        auto field = take_until(head, "\r\n");
        // Only the first colon separates, so "Host: a:80" becomes "host" and "a:80".
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        request.headers.emplace_back(lower(field.substr(0, colon)), trim(field.substr(colon + 1)));
    }
    return request;
}

std::optional<RangeAsk> parse_range(std::string_view value) {
    if (!value.starts_with("bytes=")) {
        return std::nullopt;
    }
    value.remove_prefix(6);
    // Without this test "bytes=5" would pass as "bytes=5-", because take_until also leaves an
    // empty rest when the separator is absent.
    if (value.find('-') == std::string_view::npos) {
        return std::nullopt;
    }
    // A suffix range such as "bytes=-500" has an empty first number and is rejected here.
    const auto first = parse_number(take_until(value, "-"));
    if (!first) {
        return std::nullopt;
    }
    if (value.empty()) {
        return RangeAsk{*first, std::nullopt};
    }
    const auto last = parse_number(value);
    if (!last || *last < *first) {
        return std::nullopt;
    }
    return RangeAsk{*first, *last};
}

} // namespace velmor::testing
