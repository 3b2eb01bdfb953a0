/*
 * Wraps libarchive's streaming reader. open prepares the handle, next moves to an entry, and
 * copy_to or read_through then consumes that entry's data, so next must have returned an entry
 * before either is called. Both go through read_blocks and differ only in what they do with a
 * block. The handle is owned by a unique_ptr, and libarchive failures are passed on as text.
 */
#include "app/native/services/archive/archive_reader.hpp"

#include <archive.h>
#include <archive_entry.h>

namespace velmor::services {

void ArchiveReader::Free::operator()(archive* handle) const {
    archive_read_free(handle);
}

std::string ArchiveReader::error_text() const {
    const char* text = archive_error_string(handle_.get());
    // libarchive may have no message to give, and building a string from null is not allowed.
    return text != nullptr ? text : "archive read error";
}

std::expected<ArchiveReader, std::string> ArchiveReader::open(const std::filesystem::path& path,
                                                              ArchiveKinds kinds) {
    archive* handle = archive_read_new();
    if (handle == nullptr) {
        return std::unexpected(std::string("out of memory for the archive reader"));
    }
    // The reader owns the handle from here on, so the failed open below frees it on return.
    ArchiveReader reader(handle);
    archive_read_support_filter_all(handle);
    archive_read_support_format_tar(handle);
    archive_read_support_format_gnutar(handle);
    // With the tar kind the ZIP format is never registered, so libarchive does not recognise a ZIP
    // file.
    if (kinds == ArchiveKinds::zip_or_tar) {
        archive_read_support_format_zip(handle);
    }
    constexpr std::size_t block_size = 64 * 1024;
    if (archive_read_open_filename(handle, path.c_str(), block_size) != ARCHIVE_OK) {
        return std::unexpected(reader.error_text());
    }
    return reader;
}

std::expected<std::optional<ArchiveEntry>, std::string> ArchiveReader::next() {
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(handle_.get(), &entry);
    if (result == ARCHIVE_EOF) {
        return std::nullopt;
    }
    // A damaged header fails like an error. A warning here only says that a name cannot be
    // shown in the current locale, which the name's use does not need.
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
        return std::unexpected(error_text());
    }
    const char* name = archive_entry_pathname(entry);
    const auto type = archive_entry_filetype(entry);
    const bool linked = archive_entry_hardlink(entry) != nullptr;
    const char* link_target = type == AE_IFLNK ? archive_entry_symlink(entry) : nullptr;
    // The name and link target belong to libarchive's entry, which the next header read reuses, so
    // they are copied into strings here.
    return ArchiveEntry{
        .name = name != nullptr ? name : "",
        .regular_file = type == AE_IFREG && !linked,
        .folder = type == AE_IFDIR,
        .executable = (archive_entry_perm(entry) & 0111) != 0,
        .link_target =
            link_target != nullptr ? std::optional<std::string>(link_target) : std::nullopt,
    };
}

std::expected<void, std::string> ArchiveReader::read_blocks(const BlockSink& sink) {
    while (true) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(handle_.get(), &block, &size, &offset);
        if (result == ARCHIVE_EOF) {
            return {};
        }
        // Warnings about the data, a bad checksum among them, fail the entry.
        if (result != ARCHIVE_OK) {
            return std::unexpected(error_text());
        }
        // The block is libarchive's own memory and lasts only until the next read, so a sink must
        // finish with it before returning. The first sink failure ends the loop and leaves the
        // rest of the entry unread.
        if (auto taken =
                sink({static_cast<const char*>(block), size}, static_cast<std::uint64_t>(offset));
            !taken) {
            return taken;
        }
    }
}

std::expected<void, std::string> ArchiveReader::copy_to(const platform::File& target) {
    return read_blocks(
        [&](std::string_view data, std::uint64_t offset) -> std::expected<void, std::string> {
            // Writing at the block's offset keeps positions right in a sparse entry, where the
            // gaps between blocks are not delivered.
            if (auto written = target.write_at(data, offset); !written) {
                return std::unexpected(written.error().text());
            }
            return {};
        });
}

std::expected<void, std::string> ArchiveReader::read_through() {
    // The empty sink still makes libarchive decode all the data, which is what brings a bad
    // checksum to light.
    return read_blocks(
        [](std::string_view, std::uint64_t) -> std::expected<void, std::string> { return {}; });
}

} // namespace velmor::services
