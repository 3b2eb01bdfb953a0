#pragma once

#include "platform/os_error.hpp"

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::platform {

enum class OpenMode {
    read,            // existing file, read only
    read_write,      // existing file, read and write
    create_truncate, // create or truncate, write only
    create_new,      // create, failing when the name exists (a link too); read and write
    create_or_open,  // create when missing, keep content; read and write
    replace_entry,   // like create_truncate, but never through a symbolic link
};

// An open file descriptor, closed when the owner ends.
class File {
  public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    static std::expected<File, OsError> open(const std::filesystem::path& path, OpenMode mode,
                                             unsigned permissions = 0644);
    // A new file in `folder` that has no name until it is linked; it vanishes when closed
    // unlinked. Fails where the file system cannot make one.
    static std::expected<File, OsError> create_unnamed(const std::filesystem::path& folder,
                                                       unsigned permissions);

    // Gives an open file (an unnamed one too) the new name `name`; fails when it is taken.
    std::expected<void, OsError> link_as(const std::filesystem::path& name) const;

    bool is_open() const { return fd_ >= 0; }

    // Writes all of `data` at `offset`, looping over short writes and interruptions.
    std::expected<void, OsError> write_at(std::string_view data, std::uint64_t offset) const;
    // Writes all of `data` at the current position.
    std::expected<void, OsError> write_all(std::string_view data) const;
    // Reads up to `size` bytes at `offset`; fewer only at the end of the file.
    std::expected<std::string, OsError> read_at(std::uint64_t offset, std::size_t size) const;

    // Gives the file `size` bytes, reserving the blocks where the file system can.
    std::expected<void, OsError> reserve(std::uint64_t size) const;
    std::expected<void, OsError> set_length(std::uint64_t size) const;
    std::expected<std::uint64_t, OsError> length() const;

    // Asks the kernel to start writing back a range without waiting for it.
    void start_writeback(std::uint64_t offset, std::uint64_t size) const;
    std::expected<void, OsError> sync_data() const;
    std::expected<void, OsError> sync_all() const;

    void close();

  private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Moves `from` to `to`, replacing an existing `to` in one step.
std::expected<void, OsError> replace_file(const std::filesystem::path& from,
                                          const std::filesystem::path& to);
std::expected<void, OsError> remove_file(const std::filesystem::path& path);

// Metadata queries follow symbolic links; any failure counts as "no such path".
bool path_exists(const std::filesystem::path& path);
bool is_directory(const std::filesystem::path& path);
std::optional<std::uint64_t> file_length(const std::filesystem::path& path);
// True when anything at all is at `path`, a dangling symbolic link included.
bool entry_exists(const std::filesystem::path& path);

// Deletes a folder and everything in it (a symbolic link itself, not its target).
std::expected<void, OsError> remove_tree(const std::filesystem::path& path);

std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path);

// The name an atomic replace of `path` goes through: `path` with ".tmp" added.
std::filesystem::path replace_temporary(const std::filesystem::path& path);

// Runs `make`, which puts a new entry at `temporary`. An entry left at that name by an
// interrupted replace (a link too) is removed, never what it points to, and `make` run
// once more.
template <typename Make>
auto make_temporary_afresh(const std::filesystem::path& temporary, Make make) {
    auto made = make();
    if (!made && made.error().code == EEXIST) {
        (void)remove_file(temporary);
        made = make();
    }
    return made;
}

// The last step of an atomic replace: renames `temporary` over `path` and syncs the folder.
std::expected<void, OsError> finish_replace(const std::filesystem::path& temporary,
                                            const std::filesystem::path& path);

// Writes `data` to a temporary file beside `path`, syncs it, then renames it over `path`.
// The temporary file is always a new one: an entry already at its name is replaced, never
// written through.
std::expected<void, OsError> write_file_atomically(const std::filesystem::path& path,
                                                   std::string_view data,
                                                   unsigned permissions = 0644);

// Flushes a folder's entries (after a rename inside it).
void sync_directory(const std::filesystem::path& folder);

// The names in a folder, in no particular order.
std::expected<std::vector<std::string>, OsError>
folder_entries(const std::filesystem::path& folder);

// Creates the symbolic link `link` that points at `target`, written as given.
std::expected<void, OsError> make_symbolic_link(const std::string& target,
                                                const std::filesystem::path& link);

} // namespace velmor::platform
