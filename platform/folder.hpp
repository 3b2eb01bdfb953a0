#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>

namespace velmor::platform {

// Creates a folder and every missing parent; an existing folder is fine and keeps its mode.
// Folders made here get `permissions` (less the process's umask).
std::expected<void, OsError> create_folders(const std::filesystem::path& path,
                                            unsigned permissions = 0777);

// Whether this process may add, rename and remove entries of `folder`: its permissions, a
// read-only file system and an immutable folder all answer no, with the system's error.
std::expected<void, OsError> check_writable_folder(const std::filesystem::path& folder);

} // namespace velmor::platform
