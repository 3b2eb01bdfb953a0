#pragma once

#include "json/strict_json.hpp"
#include <cstddef>
#include <string>
#include <string_view>

namespace velmor::bridge {

using OpenContainer = strict_json::OpenContainer;
using JsonFault = strict_json::Fault;

// The reader's description of a syntax fault, such as "EOF while parsing a list".
std::string describe_fault(const JsonFault& fault, std::string_view text);

// "<description> at line L column C" for a reader that stopped after `consumed` bytes.
std::string fault_text(std::string_view description, std::string_view text, std::size_t consumed);

} // namespace velmor::bridge
