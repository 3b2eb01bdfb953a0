/*
 * Reads a whole string as an unsigned 64-bit number, or gives nothing.
 */
#include "engine/shared/decimal.hpp"

#include <charconv>

namespace velmor::engine {

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // With one plus already dropped, "+" is empty and "++5" starts with no digit, so both are
    // refused.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too large a value sets the error, and trailing text as in "12a" leaves `end` short.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace velmor::engine
