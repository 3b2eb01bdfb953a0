#pragma once

#include "platform/os_error.hpp"

namespace velmor::platform {

// Replaces this process with a fresh start of its own program file, without arguments.
// Returns only when that cannot be done.
OsError restart_program();

} // namespace velmor::platform
