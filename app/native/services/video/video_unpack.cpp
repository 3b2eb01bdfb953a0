#include "app/native/services/video/video_unpack.hpp"

#include "app/native/services/archive/archive_paths.hpp"
#include "app/native/services/archive/archive_reader.hpp"
#include "platform/environment.hpp"

namespace velmor::services {
namespace {

constexpr unsigned program_mode = 0755;
constexpr unsigned data_mode = 0644;

bool is_shared_library(std::string_view name) {
    return name.ends_with(".so") || name.find(".so.") != std::string_view::npos;
}

} // namespace

std::optional<std::filesystem::path> tools_entry_target(std::string_view entry_name) {
    const auto parts = enclosed_components(entry_name);
    if (!parts) {
        return std::nullopt;
    }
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
        if (!*entry) {
            return {};
        }
        const auto target = tools_entry_target((*entry)->name);
        if (!(*entry)->regular_file || !target) {
            continue;
        }
        const unsigned mode = target->begin()->native() == "bin" ? program_mode : data_mode;
        auto file =
            platform::File::open(tools_folder / *target, platform::OpenMode::replace_entry, mode);
        if (!file) {
            return std::unexpected(file.error().text());
        }
        if (auto copied = reader->copy_to(*file); !copied) {
            return std::unexpected(std::move(copied.error()));
        }
    }
}

} // namespace velmor::services
