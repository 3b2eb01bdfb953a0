#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::bridge {

// The host name: the manifest's `name` and the stem of its file name.
inline constexpr std::string_view host_name = "com.velmor.host";

// The full path of the running bridge, as the system reports it.
std::expected<std::filesystem::path, std::string> bridge_executable();

// The folder that holds the running bridge; empty when its path has no parent.
std::expected<std::filesystem::path, std::string> exe_dir();

// com.velmor.host.json in the bridge's folder.
std::expected<std::filesystem::path, std::string> bridge_manifest_path();

// The desktop program in the bridge's folder.
std::expected<std::filesystem::path, std::string> app_program_path();

// The socket that the running program serves.
std::filesystem::path app_socket_path();

} // namespace velmor::bridge
