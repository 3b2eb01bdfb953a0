/*
 * Wraps Linux file calls in a File that owns one descriptor, with free functions for paths beside
 * it. Failures come back as an OsError and not as exceptions from the system calls. Atomic
 * replacement builds on these parts: write a temporary neighbour, sync it, rename it over the
 * target, then sync the folder.
 */
#include "platform/file.hpp"

#include "platform/io_loops.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::platform {
namespace {

int open_flags(OpenMode mode) {
    switch (mode) {
    case OpenMode::read:
        return O_RDONLY;
    case OpenMode::read_write:
        return O_RDWR;
    case OpenMode::create_truncate:
        return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::create_new:
        // O_EXCL makes the call fail when the name is already taken, even by a dangling link, so
        // the caller gets a file that it created itself.
        return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case OpenMode::create_or_open:
        return O_RDWR | O_CREAT;
    case OpenMode::replace_entry:
        // Empties an existing file, but fails when the last part of the path is a symbolic link
        // instead of writing through it.
        return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    }
    return O_RDONLY;
}

// Fills `status` for `path`, following links or not; false for a path with a NUL byte.
bool stat_of(const std::filesystem::path& path, struct stat& status, bool follow_links) {
    const std::string& text = path.native();
    // The C calls stop at the first NUL and would look at a different, shorter path.
    if (text.find('\0') != std::string::npos) {
        return false;
    }
    return (follow_links ? ::stat(text.c_str(), &status) : ::lstat(text.c_str(), &status)) == 0;
}

// For calls that return a negative number and set errno. It must come directly after the call,
// before anything else can change errno.
std::expected<void, OsError> success_or_errno(int result) {
    if (result < 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

} // namespace

File::File(File&& other) noexcept : fd_(other.fd_) {
    // The source gives up the descriptor, so that only one File closes it.
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // Releases the descriptor held so far, which would otherwise leak. The check for
        // self-assignment keeps this from closing the very file being assigned.
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    close();
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Marks the File as closed, so a further close, or the destructor, does nothing. A
        // repeated close could hit a descriptor number that has since been given to another file.
        fd_ = -1;
    }
}

std::expected<File, OsError> File::open(const std::filesystem::path& path, OpenMode mode,
                                        unsigned permissions) {
    if (path.native().find('\0') != std::string::npos) {
        return std::unexpected(OsError{EINVAL});
    }
    // O_CLOEXEC keeps the descriptor out of the programs this process starts. The permissions
    // count only when a file is created, and the umask still reduces them.
    const int fd = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC, permissions);
    if (fd < 0) {
        return std::unexpected(last_os_error());
    }
    return File(fd);
}

std::expected<File, OsError> File::create_unnamed(const std::filesystem::path& folder,
                                                  unsigned permissions) {
    const auto& name = folder.empty() ? std::filesystem::path(".") : folder;
    // O_TMPFILE makes a file without a name in the folder's file system. It vanishes when closed
    // unless link_as names it first.
    const int fd = ::open(name.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, permissions);
    if (fd < 0) {
        return std::unexpected(last_os_error());
    }
    return File(fd);
}

std::expected<void, OsError> File::link_as(const std::filesystem::path& name) const {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // The path under /proc is itself a link to the open file, so AT_SYMLINK_FOLLOW is needed to
    // name the file behind it. linkat does not replace an existing name; it fails with EEXIST.
    return success_or_errno(
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW));
}

std::expected<void, OsError> File::write_at(std::string_view data, std::uint64_t offset) const {
    return write_whole(data, [&](std::string_view rest, std::uint64_t done) {
        // pwrite takes its position as an argument and leaves the shared file offset alone. After
        // a partial write of 40 bytes at offset 100, the next goes to 140.
        return ::pwrite(fd_, rest.data(), rest.size(), static_cast<off_t>(offset + done));
    });
}

std::expected<void, OsError> File::write_all(std::string_view data) const {
    return write_whole(data, [&](std::string_view rest, std::uint64_t) {
        // Continues from the descriptor's own position, which write advances, so the count of
        // bytes done is not needed.
        return ::write(fd_, rest.data(), rest.size());
    });
}

std::expected<std::string, OsError> File::read_at(std::uint64_t offset, std::size_t size) const {
    std::string buffer(size, '\0');
    const auto filled = read_until_full(buffer, [&](std::span<char> rest, std::size_t done) {
        return ::pread(fd_, rest.data(), rest.size(), static_cast<off_t>(offset + done));
    });
    if (!filled) {
        return std::unexpected(filled.error());
    }
    // At the end of the file fewer bytes arrive than asked for, and the buffer is cut to what was
    // read. A short or empty result therefore means the end and not an error.
    buffer.resize(*filled);
    return buffer;
}

std::expected<void, OsError> File::reserve(std::uint64_t size) const {
    // posix_fallocate rejects a length of zero, so that case goes straight to set_length.
    if (size > 0) {
        const int result = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
        if (result == 0) {
            return {};
        }
        // The call returns its error number and does not set errno. These three can mean that the
        // file system cannot preallocate, and the length is then set without reserving blocks, so
        // a later write may still run out of space. Other errors, such as a full disk, are
        // reported.
        if (result != EOPNOTSUPP && result != EINVAL && result != ENOSYS) {
            return std::unexpected(OsError{result});
        }
    }
    return set_length(size);
}

std::expected<void, OsError> File::set_length(std::uint64_t size) const {
    return success_or_errno(::ftruncate(fd_, static_cast<off_t>(size)));
}

std::expected<std::uint64_t, OsError> File::length() const {
    struct stat status {};
    if (::fstat(fd_, &status) < 0) {
        return std::unexpected(last_os_error());
    }
    return static_cast<std::uint64_t>(status.st_size);
}

void File::start_writeback(std::uint64_t offset, std::uint64_t size) const {
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
}

std::expected<void, OsError> File::sync_data() const {
    // Flushes the content and the metadata needed to read it back, such as the length, but can
    // leave out timestamps, which sync_all includes.
    return success_or_errno(::fdatasync(fd_));
}

std::expected<void, OsError> File::sync_all() const {
    return success_or_errno(::fsync(fd_));
}

std::expected<void, OsError> replace_file(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
    // The rename swaps the entry in one step, so readers see either the old or the new file. Both
    // paths must be on the same file system, or it fails with EXDEV.
    return success_or_errno(::rename(from.c_str(), to.c_str()));
}

std::expected<void, OsError> remove_file(const std::filesystem::path& path) {
    return success_or_errno(::unlink(path.c_str()));
}

bool path_exists(const std::filesystem::path& path) {
    struct stat status {};
    // Follows links, so a dangling link does not exist here, whereas entry_exists reports it.
    return stat_of(path, status, true);
}

bool is_directory(const std::filesystem::path& path) {
    struct stat status {};
    return stat_of(path, status, true) && S_ISDIR(status.st_mode);
}

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
    struct stat status {};
    if (!stat_of(path, status, true)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool entry_exists(const std::filesystem::path& path) {
    struct stat status {};
    return stat_of(path, status, false);
}

std::expected<void, OsError> remove_tree(const std::filesystem::path& path) {
    std::error_code error;
    // Removes links themselves and not what they point to. A path that does not exist counts as
    // success.
    std::filesystem::remove_all(path, error);
    if (error) {
        return std::unexpected(OsError{error.value()});
    }
    return {};
}

std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path) {
    auto file = File::open(path, OpenMode::read);
    if (!file) {
        return std::unexpected(file.error());
    }
    std::string content;
    std::uint64_t offset = 0;
    constexpr std::size_t block = 64 * 1024;
    while (true) {
        auto chunk = file->read_at(offset, block);
        if (!chunk) {
            return std::unexpected(chunk.error());
        }
        content += *chunk;
        offset += chunk->size();
        // A chunk shorter than the block marks the end. A file of 150,000 bytes is read as 65,536,
        // 65,536 and 18,928; one of exactly 65,536 takes a second, empty read. The length is not
        // asked for beforehand, so files that report a length of zero, as under /proc, are read
        // too.
        if (chunk->size() < block) {
            return content;
        }
    }
}

std::expected<void, OsError> write_file_atomically(const std::filesystem::path& path,
                                                   std::string_view data, unsigned permissions) {
    const auto temporary = replace_temporary(path);
    {
        auto file = make_temporary_afresh(
            temporary, [&] { return File::open(temporary, OpenMode::create_new, permissions); });
        if (!file) {
            return std::unexpected(file.error());
        }
        if (auto written = file->write_all(data); !written) {
            return written;
        }
        // The content must reach the disk before the rename. Otherwise a crash could leave the
        // final name pointing at an empty or partial file.
        if (auto synced = file->sync_all(); !synced) {
            return synced;
        }
    }
    // Runs after the block above has closed the file; until here the old content stays untouched
    // under its name.
    return finish_replace(temporary, path);
}

std::filesystem::path replace_temporary(const std::filesystem::path& path) {
    auto temporary = path;
    // Appended to the full name, so "a/b.json" becomes "a/b.json.tmp". It stays in the same
    // folder, which the rename needs.
    temporary += ".tmp";
    return temporary;
}

std::expected<void, OsError> finish_replace(const std::filesystem::path& temporary,
                                            const std::filesystem::path& path) {
    if (auto replaced = replace_file(temporary, path); !replaced) {
        return replaced;
    }
    // Makes the new entry itself durable. The replacement has already taken place, so a failure
    // here is not reported.
    sync_directory(path.parent_path());
    return {};
}

void sync_directory(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder. The
    // conditional yields a temporary, and binding it to the reference keeps it alive to the end of
    // the function.
    const auto& name = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::expected<std::vector<std::string>, OsError>
folder_entries(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::string> names;
    // An error, at the opening or at a later step, ends the loop and is reported after it, so a
    // partial list is not returned. The names come without their folder and in no particular
    // order; "." and ".." are skipped.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().native());
    }
    if (error) {
        return std::unexpected(OsError{error.value()});
    }
    return names;
}

std::expected<void, OsError> make_symbolic_link(const std::string& target,
                                                const std::filesystem::path& link) {
    // The target is stored as plain text and need not exist. A relative one is resolved from the
    // link's folder, not from the current one.
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

} // namespace velmor::platform
