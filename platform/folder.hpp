#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>

namespace velmor::platform {

// Creates a folder and every missing parent; an existing folder is fine.
std::expected<void, OsError> create_folders(const std::filesystem::path& path);

} // namespace velmor::platform
