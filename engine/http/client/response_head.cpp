/*
 * Collects the status and headers of an answer from its raw lines and reads the body length they
 * announce. Each status line starts a fresh head, so the headers of an interim answer do not leak
 * into the final one. A blank line closes the head, and the status decides whether it was the
 * final one.
 */
#include "engine/http/client/response_head.hpp"

#include "engine/http/client/header_map.hpp"
#include "engine/http/client/header_text.hpp"

#include <charconv>

namespace velmor::engine {
namespace {

std::string_view trimmed(std::string_view text) {
    return trim_characters(text, " \t\r\n");
}

// "HTTP/1.1 404 Not Found" gives 404.
int status_of(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
        return 0;
    }
    const auto rest = line.substr(space + 1);
    int status = 0;
    // Stops at the first non-digit and leaves 0 when no number follows the space.
    std::from_chars(rest.data(), rest.data() + rest.size(), status);
    return status;
}

} // namespace

std::optional<std::uint64_t> announced_length(const ResponseHead& head) {
    const auto length = find_header(head.headers, "content-length");
    if (!length || length->empty() || find_header(head.headers, "transfer-encoding")) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto* end = length->data() + length->size();
    const auto [stop, error] = std::from_chars(length->data(), end, value);
    // The whole value must be a number that fits 64 bits: "12" gives 12, while "12a" and "5, 5"
    // give nothing.
    if (error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

bool HeadReader::take_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        head_ = ResponseHead{status_of(line), {}};
        return false;
    }
    const auto content = trimmed(line);
    if (content.empty()) {
        return end_of_head();
    }
    const auto colon = line.find(':');
    // Splits at the first colon only, so a value may hold colons itself; a line without one is
    // skipped.
    if (colon != std::string_view::npos) {
        head_.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    return false;
}

// Interim answers and a head without a status line are not final.
bool HeadReader::end_of_head() {
    return head_.status >= 200;
}

} // namespace velmor::engine
