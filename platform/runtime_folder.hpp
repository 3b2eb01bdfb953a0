#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>
#include <string_view>

namespace velmor::platform {

// The user's folder for sockets and locks: an absolute $XDG_RUNTIME_DIR, else the private
// folder /tmp/<program>-<user id>, created with mode 0700. An existing fallback folder must
// be a real folder owned by this user; it is made 0700 again.
std::expected<std::filesystem::path, OsError> runtime_folder(std::string_view program);

} // namespace velmor::platform
