#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>

namespace velmor::platform {

// Starts `program` with no arguments, never through a shell, in a session of its own so
// that it outlives its starter. Its standard input, output and error are /dev/null and its
// signals are back at their defaults; it keeps the starter's environment and current
// folder. Nobody waits for it: a background thread reaps it when it ends.
std::expected<void, OsError> start_in_own_session(const std::filesystem::path& program);

} // namespace velmor::platform
