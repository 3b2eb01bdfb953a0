#pragma once

#include "platform/file.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct archive;

namespace velmor::services {

struct ArchiveEntry {
    std::string name;
    // A regular file, not a link of any kind.
    bool regular_file = false;
    bool folder = false;
    bool executable = false;
    // What a symbolic link points at, written as the archive holds it.
    std::optional<std::string> link_target;
};

enum class ArchiveKinds { zip_or_tar, tar };

// Reads the entries of a ZIP or tar archive (any compression) one after another. Errors, a
// damaged header and any warning about an entry's data (a bad checksum) fail with the archive
// reader's own texts.
class ArchiveReader {
  public:
    static std::expected<ArchiveReader, std::string> open(const std::filesystem::path& path,
                                                          ArchiveKinds kinds);

    // The next entry; nothing after the last.
    std::expected<std::optional<ArchiveEntry>, std::string> next();

    // Writes the current entry's content to `target`; a write failure is the system's text.
    std::expected<void, std::string> copy_to(const platform::File& target);
    // Reads the current entry's content through, checking it, and drops it.
    std::expected<void, std::string> read_through();

  private:
    using BlockSink =
        std::function<std::expected<void, std::string>(std::string_view, std::uint64_t offset)>;
    // Hands every block of the current entry's content, with its offset, to `sink`.
    std::expected<void, std::string> read_blocks(const BlockSink& sink);

    struct Free {
        void operator()(archive* handle) const;
    };
    explicit ArchiveReader(archive* handle) : handle_(handle) {}
    std::string error_text() const;

    std::unique_ptr<archive, Free> handle_;
};

} // namespace velmor::services
