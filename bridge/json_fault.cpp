/*
 * Rewords the JSON library's faults as short descriptions and adds the place where reading
 * stopped. `describe_fault` sorts a fault into a number out of range, text that ended early or
 * wrong syntax, and `fault_text` joins a description with its line and column.
 */
#include "bridge/json_fault.hpp"

#include <array>
#include <fmt/format.h>
#include <utility>

namespace velmor::bridge {
namespace {

constexpr int number_overflow_id = 406;

// Fragments of the library's messages and the description each one stands for; the first
// fragment found decides.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> syntax_faults{{
    {"expected end of input", "trailing characters"},
    {"ill-formed UTF-8", "invalid unicode code point"},
    {"control character", "control character (\\u0000-\\u001F) found while parsing a string"},
    {"surrogate", "lone surrogate in hex escape"},
    {"invalid string", "invalid escape"},
    {"invalid number", "invalid number"},
    {"while parsing object key", "key must be a string"},
    {"while parsing object separator", "expected `:`"},
    {"while parsing object", "expected `,` or `}`"},
    {"while parsing array", "expected `,` or `]`"},
}};

std::string_view describe_end_of_text(const JsonFault& fault) {
    // Tested before the container, since a string can be cut off inside an object or array too.
    if (fault.message.find("missing closing quote") != std::string::npos) {
        return "EOF while parsing a string";
    }
    switch (fault.open) {
    case OpenContainer::object:
        return "EOF while parsing an object";
    case OpenContainer::array:
        return "EOF while parsing a list";
    case OpenContainer::none:
        break;
    }
    return "EOF while parsing a value";
}

std::string_view describe_syntax(const JsonFault& fault) {
    // The order of the table matters: "while parsing object" also occurs in the messages about
    // keys and separators, so those longer fragments have to stand before it.
    for (const auto& [fragment, description] : syntax_faults) {
        if (fault.message.find(fragment) != std::string::npos) {
            return description;
        }
    }
    return "expected value";
}

} // namespace

std::string describe_fault(const JsonFault& fault, std::string_view text) {
    if (fault.id == number_overflow_id) {
        return "number out of range";
    }
    // A position past the last byte means that the text ran out; one equal to the size still
    // points at the last byte.
    if (fault.position > text.size()) {
        return std::string(describe_end_of_text(fault));
    }
    return std::string(describe_syntax(fault));
}

std::string fault_text(std::string_view description, std::string_view text, std::size_t consumed) {
    // `substr` cuts a count that is too large down to the text's length.
    const std::string_view read = text.substr(0, consumed);
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t index = 0; index < read.size(); ++index) {
        if (read[index] == '\n') {
            ++line;
            line_start = index + 1;
        }
    }
    return fmt::format("{} at line {} column {}", description, line, read.size() - line_start);
}

} // namespace velmor::bridge
