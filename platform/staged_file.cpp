#include "platform/staged_file.hpp"

#include <cerrno>

namespace velmor::platform {
namespace {

// A file system that cannot make a file without a name, or a kernel that cannot.
bool no_unnamed_files(const OsError& error) {
    return error.code == EOPNOTSUPP || error.code == EISDIR;
}

std::expected<File, OsError> staged_content(const std::filesystem::path& folder,
                                            std::string_view data, unsigned permissions) {
    auto file = File::create_unnamed(folder, permissions);
    if (!file) {
        return file;
    }
    if (auto written = file->write_all(data); !written) {
        return std::unexpected(written.error());
    }
    if (auto synced = file->sync_all(); !synced) {
        return std::unexpected(synced.error());
    }
    return file;
}

// Links the file at `temporary`, replacing an entry left there (never through it).
std::expected<void, OsError> link_at(const File& file, const std::filesystem::path& temporary) {
    auto linked = file.link_as(temporary);
    if (!linked && linked.error().code == EEXIST) {
        (void)remove_file(temporary);
        linked = file.link_as(temporary);
    }
    return linked;
}

} // namespace

StagedFile StagedFile::stage(const std::filesystem::path& path, std::string_view data,
                             unsigned permissions) {
    StagedFile staged(path, staged_content(path.parent_path(), data, permissions));
    if (!staged.file_ && no_unnamed_files(staged.file_.error())) {
        staged.data_ = std::string(data);
        staged.permissions_ = permissions;
    }
    return staged;
}

std::expected<void, OsError> StagedFile::install() const {
    if (!file_) {
        if (!no_unnamed_files(file_.error())) {
            return std::unexpected(file_.error());
        }
        return write_file_atomically(path_, data_, permissions_);
    }
    std::filesystem::path temporary = path_;
    temporary += ".tmp";
    if (auto linked = link_at(*file_, temporary); !linked) {
        return linked;
    }
    if (auto replaced = replace_file(temporary, path_); !replaced) {
        return replaced;
    }
    sync_directory(path_.parent_path());
    return {};
}

} // namespace velmor::platform
