/*
 * Unpacks the wanted part of a tools archive in a single pass. Each entry's name is first mapped
 * to a place in the tools folder, and entries without one are skipped. What remains is either
 * recreated as a library link, written out as a regular file, or skipped. The first failure ends
 * the pass, and what was written before it stays on disk.
 */
#include "app/native/services/video/video_unpack.hpp"

#include "app/native/services/archive/archive_paths.hpp"
#include "app/native/services/archive/archive_reader.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"

namespace velmor::services {
namespace {

constexpr unsigned program_mode = 0755;
constexpr unsigned data_mode = 0644;

// Versioned names count too: "libx.so" and "libx.so.61" match, "libx.sofa" does not.
bool is_shared_library(std::string_view name) {
    return name.ends_with(".so") || name.find(".so.") != std::string_view::npos;
}

// A symbolic link in lib whose target is a plain name in lib itself (a library's soname
// pointing at its file).
bool is_library_link(const ArchiveEntry& entry, const std::filesystem::path& target) {
    if (!entry.link_target || target.begin()->native() != "lib") {
        return false;
    }
    const std::string& name = *entry.link_target;
    // A target without separators keeps the link from leading out of lib. A NUL is refused because
    // system calls would end the name there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::expected<void, std::string> link_library(const std::filesystem::path& link,
                                              const std::string& target) {
    (void)platform::remove_file(link);
    // Creating a link fails when the name is taken, hence the removal first. Its result is
    // ignored: the link is usually absent, and a real obstacle makes this call fail.
    if (auto made = platform::make_symbolic_link(target, link); !made) {
        return std::unexpected(made.error().text());
    }
    return {};
}

} // namespace

std::optional<std::filesystem::path> tools_entry_target(std::string_view entry_name) {
    const auto parts = enclosed_components(entry_name);
    if (!parts) {
        return std::nullopt;
    }
    // The first component may have any name: "pkg/bin/ffmpeg" goes to "bin/ffmpeg", while
    // "pkg/bin/x/y" has four parts and is dropped.
    if (parts->size() == 3 && (*parts)[1] == "bin" && (*parts)[2] != ".." &&
        (*parts)[2] != platform::executable_file_name("ffplay")) {
        return std::filesystem::path("bin") / (*parts)[2];
    }
    if (parts->size() == 3 && (*parts)[1] == "lib" && (*parts)[2] != ".." &&
        is_shared_library((*parts)[2])) {
        return std::filesystem::path("lib") / (*parts)[2];
    }
    if (parts->size() == 2 && (*parts)[1] == "LICENSE.txt") {
        return std::filesystem::path("LICENSE.txt");
    }
    return std::nullopt;
}

std::expected<void, std::string> unpack_video_tools(const std::filesystem::path& archive,
                                                    const std::filesystem::path& tools_folder) {
    auto reader = ArchiveReader::open(archive, ArchiveKinds::zip_or_tar);
    if (!reader) {
        return std::unexpected(std::move(reader.error()));
    }
    while (true) {
        auto entry = reader->next();
        if (!entry) {
            return std::unexpected(std::move(entry.error()));
        }
        // An empty entry without an error marks the end of the archive.
        if (!*entry) {
            return {};
        }
        const auto target = tools_entry_target((*entry)->name);
        if (!target) {
            continue;
        }
        if (is_library_link(**entry, *target)) {
            if (auto linked = link_library(tools_folder / *target, *(*entry)->link_target);
                !linked) {
                return linked;
            }
            continue;
        }
        if (!(*entry)->regular_file) {
            continue;
        }
        // Programs need the execute bit to be started; libraries and the licence do not.
        const unsigned mode = target->begin()->native() == "bin" ? program_mode : data_mode;
        auto file =
            platform::File::open(tools_folder / *target, platform::OpenMode::replace_entry, mode);
        if (!file) {
            return std::unexpected(file.error().text());
        }
        // copy_to is given no entry, so it must run before next() moves the reader on.
        if (auto copied = reader->copy_to(*file); !copied) {
            return std::unexpected(std::move(copied.error()));
        }
    }
}

} // namespace velmor::services
