/*
 * Creates chains of folders and tests whether a folder's entries may be changed. create_folders
 * walks a path from its front and hands each longer prefix to create_folder, which counts a folder
 * already there as success.
 */
#include "platform/folder.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::platform {
namespace {

std::expected<void, OsError> create_folder(const std::filesystem::path& path,
                                           unsigned permissions) {
    if (::mkdir(path.c_str(), permissions) == 0) {
        return {};
    }
    // Saved first, because the stat below may overwrite errno.
    const OsError error = last_os_error();
    struct stat status {};
    if (error.code == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return {};
    }
    return std::unexpected(error.code == EEXIST ? OsError{ENOTDIR} : error);
}

} // namespace

std::expected<void, OsError> create_folders(const std::filesystem::path& path,
                                            unsigned permissions) {
    std::filesystem::path made;
    for (const auto& part : path) {
        made /= part;
        // The root needs no mkdir, and a trailing slash yields an empty part: "/a/b/" makes "/a",
        // then "/a/b".
        if (part.empty() || part == made.root_path()) {
            continue;
        }
        if (auto created = create_folder(made, permissions); !created) {
            return created;
        }
    }
    return {};
}

std::expected<void, OsError> check_writable_folder(const std::filesystem::path& folder) {
    // Changing entries takes both write and search permission; AT_EACCESS tests the effective ids
    // instead of the real ones.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

} // namespace velmor::platform
