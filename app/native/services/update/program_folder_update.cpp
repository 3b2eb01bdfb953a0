/*
 * Replaces a program folder with the content of a tar package, as one exchange of two folders. The
 * package is read twice: check_package walks it without writing, then swap_in unpacks it into a
 * staging folder beside the program folder, checks the marker there, flushes the folders and
 * exchanges the two. Both passes send every entry they reach through entry_path, so the same
 * naming rules hold for checking and for writing. A failure before the exchange leaves the program
 * folder as it was, and removal of the staging folder is attempted on either outcome.
 */
#include "app/native/services/update/program_folder_update.hpp"

#include "app/native/services/archive/archive_paths.hpp"
#include "app/native/services/archive/archive_reader.hpp"
#include "app/native/services/update/program_marker.hpp"
#include "platform/file.hpp"
#include "platform/folder.hpp"
#include "platform/folder_swap.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <set>

namespace velmor::services {
namespace {

using Failure = std::unexpected<std::string>;

// Of an entry's permissions only the executable flag is used; it picks one of these two modes.
constexpr unsigned program_mode = 0755;
constexpr unsigned data_mode = 0644;

// The path inside the program folder that an entry names, or nothing for the package's
// folder itself. Every entry lies in that one folder, which becomes the program folder.
std::expected<std::optional<std::filesystem::path>, std::string>
entry_path(const ArchiveEntry& entry) {
    // Three outcomes: an error, no path, or a relative path. The parts {velmor, lib, a.so} give
    // lib/a.so, {velmor} as a folder gives no path, and {other, x} is an error.
    const auto parts = enclosed_components(entry.name);
    const bool climbs = parts && std::ranges::find(*parts, "..") != parts->end();
    // Links, devices and other special entries are neither regular file nor folder and are
    // refused, so unpacking has just two cases to handle.
    if (!parts || climbs || (!entry.regular_file && !entry.folder)) {
        return Failure(fmt::format("the update package holds an unsafe entry: {}", entry.name));
    }
    if (parts->empty()) {
        return std::nullopt;
    }
    // A lone part must be a folder: a regular file named like the package folder would otherwise
    // pass as the folder itself.
    const bool in_folder =
        parts->front() == package_folder_name && (parts->size() > 1 || entry.folder);
    if (!in_folder) {
        return Failure(fmt::format("the update package must hold one folder {} and nothing "
                                   "beside it: {}",
                                   package_folder_name, entry.name));
    }
    if (parts->size() == 1) {
        return std::nullopt;
    }
    std::filesystem::path path;
    for (auto part = parts->begin() + 1; part != parts->end(); ++part) {
        path /= *part;
    }
    return path;
}

// The unpacked package must be a portable program folder itself, so the next update
// finds its mark.
std::expected<void, std::string> check_portable(const std::filesystem::path& folder) {
    // A marker that cannot be read is treated like one that is absent or malformed.
    const auto text = platform::read_whole_file(folder / program_marker_name);
    const auto marker = text ? parse_program_marker(*text) : std::nullopt;
    if (!marker || marker->form != InstallForm::portable) {
        return Failure(fmt::format("the update package is no portable program folder: {} is "
                                   "missing or names another form",
                                   program_marker_name));
    }
    return {};
}

// Reads the whole package once: every entry safe and readable, the program in its folder.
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
        // `program_file` is relative to the package folder, and a folder of that name does not
        // count. `*path` is tested first because the package folder's own entry has no path to
        // compare.
        has_program = has_program || (*path && (*entry)->regular_file && **path == program_file);
        // The entry's data is read too, not just its header, so that damaged content shows up
        // before anything is written.
        if (auto read = reader->read_through(); !read) {
            return read;
        }
    }
    if (!has_program) {
        return Failure(fmt::format("the update package does not hold {}/{}", package_folder_name,
                                   program_file));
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
    // A package may list a file without listing its folder first, so the parents are created here
    // as well.
    if (auto made = platform::create_folders(target.parent_path()); !made) {
        return Failure(made.error().text());
    }
    auto file = platform::File::open(target, platform::OpenMode::replace_entry,
                                     entry.executable ? program_mode : data_mode);
    if (!file) {
        return Failure(file.error().text());
    }
    if (auto copied = reader.copy_to(*file); !copied) {
        return copied;
    }
    // swap_in counts on the file's content being on the disk before the folders are exchanged, so
    // a failed sync fails the update.
    if (auto synced = file->sync_all(); !synced) {
        return Failure(synced.error().text());
    }
    return {};
}

// Unpacks the package into `folder`; `touched` gathers the folders whose entries changed.
std::expected<void, std::string> unpack_package(const std::filesystem::path& package,
                                                const std::filesystem::path& folder,
                                                std::set<std::filesystem::path>& touched) {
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
            // Success with an empty entry marks the end of the archive, unlike the error above.
            return {};
        }
        const auto path = entry_path(**entry);
        if (!path) {
            return Failure(path.error());
        }
        if (*path) {
            const auto target = folder / **path;
            if (auto unpacked = unpack_entry(*reader, **entry, target); !unpacked) {
                return unpacked;
            }
            // The set keeps each folder once, however many files land in it: a hundred files in
            // lib lead to one sync of lib. A folder entry adds its parent, where its name appears,
            // and itself.
            touched.insert(target.parent_path());
            if ((*entry)->folder) {
                touched.insert(target);
            }
        }
    }
}

// Unpacks beside the program folder and swaps the result in.
std::expected<void, std::string> swap_in(const std::filesystem::path& package,
                                         const std::filesystem::path& program_folder) {
    // The old folder's permissions are read before the staging folder exists, so a failure here
    // leaves nothing behind. They are put on the new folder just before the exchange.
    const auto mode = platform::permissions_of(program_folder);
    if (!mode) {
        return Failure(mode.error().text());
    }
    auto staging = platform::make_private_folder_in(program_folder.parent_path(),
                                                    staging_prefix(program_folder));
    if (!staging) {
        return Failure(staging.error().text());
    }
    std::set<std::filesystem::path> touched;
    // From here on no step returns early: `swapped` carries the first failure past the remaining
    // steps to the removal at the end.
    auto swapped = unpack_package(package, *staging, touched);
    if (swapped) {
        swapped = check_portable(*staging);
    }
    if (swapped) {
        // Every unpacked file is already on the disk; their folders and the exchange
        // follow, so a power loss leaves either the old folder or the whole new one.
        for (const auto& changed : touched) {
            platform::sync_directory(changed);
        }
        auto changed = platform::set_permissions(*staging, *mode);
        if (changed) {
            // The parent is synced before the exchange, to put the staging folder's name on the
            // disk, and again after it, to put the exchange there.
            platform::sync_directory(program_folder.parent_path());
            changed = platform::exchange_folders(*staging, program_folder);
            platform::sync_directory(program_folder.parent_path());
        }
        if (!changed) {
            swapped = Failure(changed.error().text());
        }
    }
    // After the swap this is the old program folder.
    (void)platform::remove_tree(*staging);
    // A failed removal does not change the result. What stays behind still bears the staging
    // prefix, by which clean_update_leftovers looks for it.
    return swapped;
}

} // namespace

// For /opt/velmor this gives ".velmor-update-".
std::string staging_prefix(const std::filesystem::path& program_folder) {
    return "." + program_folder.filename().native() + "-update-";
}

std::expected<void, std::string> replace_program_folder(const std::filesystem::path& package,
                                                        const std::filesystem::path& program_folder,
                                                        const std::string& program_file) {
    // A trailing separator would mislead the path calls in swap_in: the parent_path of
    // "/opt/velmor/" is "/opt/velmor", which would put the staging folder inside the program
    // folder.
    const auto folder = normal_folder(program_folder);
    if (is_shared_program_folder(folder)) {
        return Failure(
            fmt::format("the program folder {} is shared with other programs", folder.native()));
    }
    if (auto checked = check_package(package, program_file); !checked) {
        return checked;
    }
    return swap_in(package, folder);
}

} // namespace velmor::services
