#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>

namespace velmor::platform {

// The full path of the running program's file, as the system reports it.
std::expected<std::filesystem::path, OsError> running_program_file();

} // namespace velmor::platform
