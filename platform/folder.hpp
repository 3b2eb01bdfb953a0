#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>

namespace velmor::platform {

// Creates a folder and every missing parent; an existing folder is fine and keeps its mode.
// Folders made here get `permissions` (less the process's umask).
std::expected<void, OsError> create_folders(const std::filesystem::path& path,
                                            unsigned permissions = 0777);

} // namespace velmor::platform
