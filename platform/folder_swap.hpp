#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>
#include <string_view>

namespace velmor::platform {

// Creates a new folder with mode 0700 inside `parent`, named `prefix` followed by random
// characters, that no other user can reach.
std::expected<std::filesystem::path, OsError>
make_private_folder_in(const std::filesystem::path& parent, std::string_view prefix);

// Swaps two folders of the same file system in one step: each name then holds the other.
std::expected<void, OsError> exchange_folders(const std::filesystem::path& first,
                                              const std::filesystem::path& second);

// The permission bits of a path (links followed).
std::expected<unsigned, OsError> permissions_of(const std::filesystem::path& path);
std::expected<void, OsError> set_permissions(const std::filesystem::path& path, unsigned mode);

} // namespace velmor::platform
