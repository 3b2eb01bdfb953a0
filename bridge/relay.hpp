#pragma once

#include "bridge/json_text.hpp"

#include <expected>
#include <functional>
#include <string>

namespace velmor::bridge {

// Hands one parsed message to the program: its reply, or the error's text.
using Forward = std::function<std::expected<Json, std::string>(const Json& message)>;

// Answers every frame on standard input with one frame on standard output, in order, until
// the input ends between frames or inside a length. Gives the text of a fatal error.
std::expected<void, std::string> relay_loop(const Forward& forward);

} // namespace velmor::bridge
