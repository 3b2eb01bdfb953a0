/*
 * Works out where the bridge's companions lie. The manifest and the desktop program are looked for
 * beside the running bridge, so the set can be moved as one folder; a failure to find the bridge
 * itself passes through unchanged as text. The socket's path does not depend on that folder.
 */
#include "bridge/host_paths.hpp"

#include "platform/environment.hpp"
#include "platform/local_socket_client.hpp"
#include "platform/program_file.hpp"

namespace velmor::bridge {
namespace {

std::expected<std::filesystem::path, std::string>
in_bridge_folder(const std::filesystem::path& name) {
    auto folder = exe_dir();
    if (!folder) {
        return folder;
    }
    return *folder / name;
}

} // namespace

std::expected<std::filesystem::path, std::string> bridge_executable() {
    auto path = platform::running_program_file();
    if (!path) {
        return std::unexpected(path.error().text());
    }
    return *path;
}

std::expected<std::filesystem::path, std::string> exe_dir() {
    auto path = bridge_executable();
    if (!path) {
        return path;
    }
    // For a bridge at /opt/velmor/host this gives /opt/velmor, and the manifest is then
    // /opt/velmor/com.velmor.host.json.
    return path->parent_path();
}

std::expected<std::filesystem::path, std::string> bridge_manifest_path() {
    return in_bridge_folder(std::string(host_name) + ".json");
}

std::expected<std::filesystem::path, std::string> app_program_path() {
    return in_bridge_folder(platform::executable_file_name("velmor"));
}

std::filesystem::path app_socket_path() {
    return platform::user_socket_folder("velmor") / "velmor-bridge";
}

} // namespace velmor::bridge
