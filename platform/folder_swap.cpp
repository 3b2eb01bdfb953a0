/*
 * Thin wrappers over the system calls needed to prepare a folder privately and then trade it with
 * another one. Each turns a failed call into the error that errno holds at that point, and none
 * keeps any state.
 */
#include "platform/folder_swap.hpp"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace velmor::platform {

std::expected<std::filesystem::path, OsError>
make_private_folder_in(const std::filesystem::path& parent, std::string_view prefix) {
    // `mkdtemp` overwrites the six X's in place, so the name needs a writable buffer. An absolute
    // `prefix` would discard `parent`.
    std::string name = (parent / prefix).native() + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        return std::unexpected(last_os_error());
    }
    return std::filesystem::path(name);
}

std::expected<void, OsError> exchange_folders(const std::filesystem::path& first,
                                              const std::filesystem::path& second) {
    // With RENAME_EXCHANGE both names must already exist.
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

std::expected<unsigned, OsError> permissions_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected(last_os_error());
    }
    // Drops the file type bits: 040755 becomes 0755.
    return static_cast<unsigned>(info.st_mode & 07777);
}

std::expected<void, OsError> set_permissions(const std::filesystem::path& path, unsigned mode) {
    if (::chmod(path.c_str(), mode) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

} // namespace velmor::platform
