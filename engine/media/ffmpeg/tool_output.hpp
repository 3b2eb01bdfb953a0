#pragma once

#include "engine/shared/stop_flag.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace velmor::engine {

// A tool's standard error as the user reads it: UTF-8 (invalid sequences replaced),
// trimmed of white space at both ends.
std::string tool_error_text(std::string_view err);

// The stop request of a running tool.
std::function<bool()> stop_requested(const StopFlag& stop);

} // namespace velmor::engine
