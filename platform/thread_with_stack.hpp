#pragma once

#include "platform/os_error.hpp"

#include <cstddef>
#include <expected>
#include <functional>

namespace velmor::platform {

// Runs `task` on a new thread named `name` (at most 15 bytes are kept) with a stack of
// `stack_size` bytes, and waits for it to end.
std::expected<void, OsError> run_on_thread_with_stack(std::size_t stack_size, const char* name,
                                                      std::function<void()> task);

} // namespace velmor::platform
