#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace velmor::platform {

// Starts a program found through PATH with its arguments one by one (argv[0] is the
// program's name), never through a shell. Nobody waits for it: a background thread reaps
// the child and then calls `on_exit` (when given) with whether it exited with code 0.
std::expected<void, OsError> spawn_detached(const std::vector<std::string>& argv,
                                            std::function<void(bool succeeded)> on_exit = {});

} // namespace velmor::platform
