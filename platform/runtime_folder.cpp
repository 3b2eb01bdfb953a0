/*
 * Chooses a per-user folder from the environment or claims one under /tmp. Only the fallback goes
 * through claim_private_folder; a folder named by the environment is returned as it stands.
 */
#include "platform/runtime_folder.hpp"

#include "platform/local_socket.hpp"

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <sys/stat.h>

namespace velmor::platform {
namespace {

constexpr const char* shared_temporary_folder = "/tmp";

// Makes sure `folder` is a folder of this user's alone, not a link another user planted.
std::expected<void, OsError> claim_private_folder(const std::filesystem::path& folder) {
    // EEXIST is let through because an earlier run may have made the folder; the checks below
    // decide whether it is acceptable.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(last_os_error());
    }
    struct stat status {};
    // lstat describes a link itself, so a link at this name fails with ENOTDIR; stat would follow
    // it to its target.
    if (::lstat(folder.c_str(), &status) != 0) {
        return std::unexpected(last_os_error());
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected(OsError{ENOTDIR});
    }
    if (status.st_uid != current_user_id()) {
        return std::unexpected(OsError{EACCES});
    }
    // The mask includes the setuid, setgid and sticky bits, so 01700 is reset just like 0755.
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

} // namespace

std::expected<std::filesystem::path, OsError> runtime_folder(std::string_view program) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') {
        return std::filesystem::path(runtime);
    }
    const std::filesystem::path folder = std::filesystem::path(shared_temporary_folder) /
                                         fmt::format("{}-{}", program, current_user_id());
    auto claimed = claim_private_folder(folder);
    if (!claimed) {
        return std::unexpected(claimed.error());
    }
    return folder;
}

} // namespace velmor::platform
