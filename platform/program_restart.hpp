#pragma once

#include "platform/os_error.hpp"

namespace velmor::platform {

// Replaces this process with a fresh start, without arguments, of the program file at the
// path it was started from (whatever now lies there). Returns only when that cannot be done.
OsError restart_program();

// Reaps, each on a background thread as it ends, the children that this process was started
// with: after a restart they are the old program's (its web engine's processes), which
// nothing else waits for. Call it before starting any child of its own.
void reap_inherited_children();

} // namespace velmor::platform
