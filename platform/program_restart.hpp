#pragma once

#include "platform/os_error.hpp"

namespace velmor::platform {

// Replaces this process with a fresh start, without arguments, of the program file at the
// path it was started from (whatever now lies there). Returns only when that cannot be done.
OsError restart_program();

} // namespace velmor::platform
