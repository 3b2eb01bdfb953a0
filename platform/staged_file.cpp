/*
 * Puts new content into an unnamed file and gives it a name only at install. A staging failure is
 * kept in file_ and reported by install, not by stage. Where unnamed files are not supported,
 * stage keeps the data and install writes it atomically itself.
 */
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
    // Synced before it gets a name, so that a crash after the rename does not leave the path with
    // content that never reached the disk.
    if (auto synced = file->sync_all(); !synced) {
        return std::unexpected(synced.error());
    }
    return file;
}

} // namespace

StagedFile StagedFile::stage(const std::filesystem::path& path, std::string_view data,
                             unsigned permissions) {
    StagedFile staged(path, staged_content(path.parent_path(), data, permissions));
    if (!staged.file_ && no_unnamed_files(staged.file_.error())) {
        // Copied because the caller's view may no longer be valid when install runs.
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
    // A hard link cannot replace an existing name, so the file is linked under the temporary name
    // and then renamed.
    const auto temporary = replace_temporary(path_);
    if (auto linked = make_temporary_afresh(temporary, [&] { return file_->link_as(temporary); });
        !linked) {
        return linked;
    }
    return finish_replace(temporary, path_);
}

} // namespace velmor::platform
