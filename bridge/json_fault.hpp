#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor::bridge {

// The innermost container open when the reader stopped.
enum class OpenContainer { none, object, array };

// What the JSON library reported when it stopped reading.
struct JsonFault {
    std::size_t position = 0; // bytes consumed, one past the end when the text ran out
    int id = 0;               // the library's exception id
    std::string message;      // the library's own message
    OpenContainer open = OpenContainer::none;
};

// The reader's description of a fault, such as "EOF while parsing a list".
std::string describe_fault(const JsonFault& fault, std::string_view text);

// "<description> at line L column C" for a reader that stopped after `consumed` bytes.
std::string fault_text(std::string_view description, std::string_view text, std::size_t consumed);

} // namespace velmor::bridge
