#pragma once

#include "engine/media/media_options.hpp"
#include "engine/shared/records.hpp"
#include "engine/shared/target_path.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine {

// The MP4 file that ffmpeg writes; the HLS work folder.
std::filesystem::path part_path_of(const std::filesystem::path& output);
std::filesystem::path parts_dir_of(const std::filesystem::path& output);

// The output of a media download: inside `target` when it is a folder, named after the
// title, else the URL path's second-to-last piece, else "video", with ".mp4"; `target`
// itself otherwise.
std::filesystem::path media_output_path(const std::filesystem::path& target,
                                        const std::optional<std::string>& title,
                                        std::string_view url);

// A free output name (its ".parts" folder free too, so two media downloads never share a
// work folder), reserved until the call ends.
struct MediaNameChoice {
    std::filesystem::path output;
    std::vector<NameReservation> held;
};
MediaNameChoice pick_media_name(const std::filesystem::path& output);

TransferResult media_transfer_result(const std::filesystem::path& output, bool completed,
                                     std::uint64_t bytes,
                                     std::chrono::steady_clock::time_point started);

void report_media_pieces(const MediaOptions& options, const std::filesystem::path& output,
                         std::uint64_t total, std::uint64_t done, std::uint64_t bytes);

} // namespace velmor::engine
