/*
 * Reads and prints the bridge's JSON. read_json runs the strict reader and, on a fault, joins a
 * description of its kind with the place in the text where it happened; compact_json goes the
 * other way.
 */
#include "bridge/json_text.hpp"

#include "bridge/json_fault.hpp"

namespace velmor::bridge {
namespace {

constexpr std::size_t nesting_limit = 127;

// The reader's description of a fault.
std::string describe(const JsonFault& fault, std::string_view text) {
    // Three kinds have a fixed text; a syntax fault or a repeated key leaves the switch and gets
    // its text from describe_fault.
    switch (fault.kind) {
    case strict_json::FaultKind::byte_order_mark:
        return "expected value";
    case strict_json::FaultKind::too_deep:
        return "recursion limit exceeded";
    case strict_json::FaultKind::trailing:
        return "trailing characters";
    case strict_json::FaultKind::syntax:
    case strict_json::FaultKind::repeated_key:
        break;
    }
    return describe_fault(fault, text);
}

} // namespace

std::expected<Json, std::string> read_json(std::string_view text) {
    auto value = strict_json::read(
        text, {.depth = nesting_limit, .repeated = strict_json::RepeatedKeys::keep_last});
    if (!value) {
        // Capped at the text's size, so the place handed to fault_text lies within the text or
        // just at its end.
        const std::size_t consumed = std::min(value.error().position, text.size());
        return std::unexpected(fault_text(describe(value.error(), text), text, consumed));
    }
    return std::move(*value);
}

std::string compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace velmor::bridge
