/*
 * Builds the paths by which starts of the program find one another: the bridge socket, and the two
 * lock files that decide which process is the instance.
 */
#include "app/native/services/pipe/pipe_location.hpp"

#include "platform/runtime_folder.hpp"

namespace velmor::services {

std::expected<std::filesystem::path, std::string> pipe_socket_path() {
    auto folder = platform::runtime_folder("velmor");
    if (!folder) {
        return std::unexpected(folder.error().text());
    }
    return *folder / pipe_socket_name;
}

std::filesystem::path pipe_lock_path(const std::filesystem::path& socket) {
    auto lock = socket;
    // Appends to the file name where "/" would add a folder level: "velmor-bridge" becomes
    // "velmor-bridge.lock".
    lock += ".lock";
    return lock;
}

std::filesystem::path instance_lock_path(const std::filesystem::path& data_folder) {
    return data_folder / "instance.lock";
}

} // namespace velmor::services
