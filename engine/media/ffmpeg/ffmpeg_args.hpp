#pragma once

#include "engine/media/dash/dash_streams.hpp"
#include "engine/shared/records.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmor::engine {

// The download's request headers as ffmpeg takes them.
struct FfmpegHttpArgs {
    std::string header_text; // "Name: value\r\n" for each header but the user agent
    std::optional<std::string> user_agent;
};

FfmpegHttpArgs dash_request_args(const HeaderList& headers);

// "-headers" with the header text when there is one, "-user_agent" when there is one.
void add_ffmpeg_http_args(std::vector<std::string>& command, const FfmpegHttpArgs& http);

// What the installed ffmpeg's HLS reader understands beyond the basics.
struct HlsReaderOptions {
    bool extension_picky = false;
};

std::vector<std::string> probe_arguments(const std::string& address, const FfmpegHttpArgs& http);

std::vector<std::string> merge_arguments(const std::vector<std::filesystem::path>& playlists,
                                         const std::filesystem::path& part,
                                         HlsReaderOptions reader);

std::vector<std::string> dash_arguments(const std::string& address, const FfmpegHttpArgs& http,
                                        const DashStreams& streams,
                                        const std::filesystem::path& part);

} // namespace velmor::engine
