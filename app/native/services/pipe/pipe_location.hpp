#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::services {

inline constexpr std::string_view pipe_socket_name = "velmor-bridge";

// The user's bridge socket: "velmor-bridge" in $XDG_RUNTIME_DIR, else in the private folder
// /tmp/velmor-<user id> (created 0700 when missing).
std::expected<std::filesystem::path, std::string> pipe_socket_path();

// The instance lock file beside a socket: its name with ".lock" appended.
std::filesystem::path pipe_lock_path(const std::filesystem::path& socket);

// The instance lock file in the data folder.
std::filesystem::path instance_lock_path(const std::filesystem::path& data_folder);

} // namespace velmor::services
