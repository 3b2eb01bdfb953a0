/*
 * Adapts a tool's error output and the stop flag to the forms needed for running tools.
 */
#include "engine/media/ffmpeg/tool_output.hpp"

#include "engine/shared/utf8.hpp"

namespace velmor::engine {

std::string tool_error_text(std::string_view err) {
    return std::string(utf8::trim_whitespace(utf8::lossy(err)));
}

std::function<bool()> stop_requested(const StopFlag& stop) {
    // The flag is captured by copy, so the function does not depend on the caller's reference.
    return [stop] { return stop.is_set(); };
}

} // namespace velmor::engine
