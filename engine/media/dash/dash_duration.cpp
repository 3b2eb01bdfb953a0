/*
 * Finds the duration attribute by plain text search, without parsing the XML, and adds up its
 * parts as milliseconds. Digits collect in a buffer until a unit letter closes them, and the sum
 * stays a double until the last step clamps it to 64 bits. A missing attribute, an unclosed quote,
 * a value without "PT" or a malformed number gives nothing.
 */
#include "engine/media/dash/dash_duration.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace velmor::engine {
namespace {

// std::from_chars takes no leading plus, so one is dropped here; a second sign is refused, or
// "+-5" would pass as -5. The number must fill the whole text: "1.5x" gives nothing.
std::optional<double> parse_number(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-')) {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> unit_factor(char unit) {
    switch (unit) {
    case 'H':
        return 3'600'000.0;
    case 'M':
        return 60'000.0;
    case 'S':
        return 1'000.0;
    default:
        return std::nullopt;
    }
}

std::uint64_t saturating_milliseconds(double sum) {
    // NaN gets this far because from_chars also reads "nan" as a number.
    if (std::isnan(sum) || sum <= 0.0) {
        return 0;
    }
    // Converting a double outside the target range is undefined behaviour, so the bound, 2 to the
    // power 64, is tested before the cast.
    if (sum >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(sum);
}

} // namespace

std::optional<std::uint64_t> dash_duration_ms(std::string_view manifest) {
    constexpr std::string_view attribute = "mediaPresentationDuration=\"";
    const auto start = manifest.find(attribute);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const auto rest = manifest.substr(start + attribute.size());
    const auto close = rest.find('"');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    const auto value = rest.substr(0, close);
    if (!value.starts_with("PT")) {
        return std::nullopt;
    }
    double sum = 0.0;
    std::string buffer;
    // "PT1H2M3.5S" adds 3600000, 120000 and 3500, giving 3723500.
    for (const char c : value.substr(2)) {
        const auto factor = unit_factor(c);
        if (!factor) {
            buffer.push_back(c);
            continue;
        }
        const auto number = parse_number(buffer);
        if (!number) {
            return std::nullopt;
        }
        sum += *number * *factor;
        buffer.clear();
    }
    return saturating_milliseconds(sum);
}

} // namespace velmor::engine
