#include "app/native/services/update/program_folder_update.hpp"

#include "app/native/services/archive/archive_paths.hpp"
#include "app/native/services/archive/archive_reader.hpp"
#include "platform/file.hpp"
#include "platform/folder.hpp"
#include "platform/folder_swap.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velmor::services {
namespace {

using Failure = std::unexpected<std::string>;

constexpr unsigned program_mode = 0755;
constexpr unsigned data_mode = 0644;

// The path inside the program folder that an entry names, or nothing for the top itself.
std::expected<std::optional<std::filesystem::path>, std::string>
entry_path(const ArchiveEntry& entry) {
    const auto parts = enclosed_components(entry.name);
    const bool climbs = parts && std::ranges::find(*parts, "..") != parts->end();
    if (!parts || climbs || (!entry.regular_file && !entry.folder)) {
        return Failure(fmt::format("the update package holds an unsafe entry: {}", entry.name));
    }
    if (parts->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path;
    for (const auto& part : *parts) {
        path /= part;
    }
    return path;
}

// Reads the whole package once: every entry safe and readable, the program at the top.
std::expected<void, std::string> check_package(const std::filesystem::path& package,
                                               const std::string& program_file) {
    auto reader = ArchiveReader::open(package, ArchiveKinds::tar);
    if (!reader) {
        return Failure(reader.error());
    }
    bool has_program = false;
    while (true) {
        auto entry = reader->next();
        if (!entry) {
            return Failure(entry.error());
        }
        if (!*entry) {
            break;
        }
        const auto path = entry_path(**entry);
        if (!path) {
            return Failure(path.error());
        }
        has_program = has_program || (*path && (*entry)->regular_file && **path == program_file);
        if (auto read = reader->read_through(); !read) {
            return read;
        }
    }
    if (!has_program) {
        return Failure(fmt::format("the update package does not hold {}", program_file));
    }
    return {};
}

std::expected<void, std::string> unpack_entry(ArchiveReader& reader, const ArchiveEntry& entry,
                                              const std::filesystem::path& target) {
    if (entry.folder) {
        if (auto made = platform::create_folders(target); !made) {
            return Failure(made.error().text());
        }
        return {};
    }
    if (auto made = platform::create_folders(target.parent_path()); !made) {
        return Failure(made.error().text());
    }
    auto file = platform::File::open(target, platform::OpenMode::replace_entry,
                                     entry.executable ? program_mode : data_mode);
    if (!file) {
        return Failure(file.error().text());
    }
    return reader.copy_to(*file);
}

std::expected<void, std::string> unpack_package(const std::filesystem::path& package,
                                                const std::filesystem::path& folder) {
    auto reader = ArchiveReader::open(package, ArchiveKinds::tar);
    if (!reader) {
        return Failure(reader.error());
    }
    while (true) {
        auto entry = reader->next();
        if (!entry) {
            return Failure(entry.error());
        }
        if (!*entry) {
            return {};
        }
        const auto path = entry_path(**entry);
        if (!path) {
            return Failure(path.error());
        }
        if (*path) {
            if (auto unpacked = unpack_entry(*reader, **entry, folder / **path); !unpacked) {
                return unpacked;
            }
        }
    }
}

// A folder shared with other programs is never swapped out whole.
bool is_shared_program_folder(const std::filesystem::path& folder) {
    const auto name = folder.filename();
    return !folder.has_relative_path() || name == "bin" || name == "sbin";
}

// Unpacks beside the program folder and swaps the result in.
std::expected<void, std::string> swap_in(const std::filesystem::path& package,
                                         const std::filesystem::path& program_folder) {
    const auto mode = platform::permissions_of(program_folder);
    if (!mode) {
        return Failure(mode.error().text());
    }
    const auto name = program_folder.filename().native();
    auto staging =
        platform::make_private_folder_in(program_folder.parent_path(), "." + name + "-update-");
    if (!staging) {
        return Failure(staging.error().text());
    }
    auto swapped = unpack_package(package, *staging);
    if (swapped) {
        auto changed = platform::set_permissions(*staging, *mode);
        if (changed) {
            changed = platform::exchange_folders(*staging, program_folder);
        }
        if (!changed) {
            swapped = Failure(changed.error().text());
        }
    }
    // After the swap this is the old program folder.
    (void)platform::remove_tree(*staging);
    return swapped;
}

} // namespace

std::expected<void, std::string> replace_program_folder(const std::filesystem::path& package,
                                                        const std::filesystem::path& program_folder,
                                                        const std::string& program_file) {
    const auto folder = program_folder.lexically_normal();
    if (is_shared_program_folder(folder.has_filename() ? folder : folder.parent_path())) {
        return Failure(
            fmt::format("the program folder {} is shared with other programs", folder.native()));
    }
    if (auto checked = check_package(package, program_file); !checked) {
        return checked;
    }
    return swap_in(package, folder.has_filename() ? folder : folder.parent_path());
}

} // namespace velmor::services
