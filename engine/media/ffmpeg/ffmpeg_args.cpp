/*
 * Builds the argument lists for the ffprobe and ffmpeg runs. Order matters in all of them: ffmpeg
 * applies an option to the next file named, so request and protocol options come before the input
 * they govern, and mapping and output options come after the inputs. Each argument is a separate
 * string, so no shell quoting is involved.
 */
#include "engine/media/ffmpeg/ffmpeg_args.hpp"

#include "engine/media/hls/hls_attributes.hpp"

#include <fmt/format.h>

namespace velmor::engine {
namespace {

// The network protocols a DASH presentation may be read over.
constexpr const char* web_protocols = "http,https,tcp,tls,httpproxy";

void append(std::vector<std::string>& command, std::initializer_list<std::string> arguments) {
    command.insert(command.end(), arguments);
}

// A local path as ffmpeg must read it: absolute, so that no part of it passes for an
// option or a protocol name.
std::string local_argument(const std::filesystem::path& path) {
    std::error_code ignored;
    // The overload with an error code does not throw; on failure it returns an empty path, and the
    // path is then used as given.
    const auto absolute = std::filesystem::absolute(path, ignored);
    return (absolute.empty() ? path : absolute).string();
}

void append_mp4_output(std::vector<std::string>& command, const std::filesystem::path& part) {
    // Streams are copied without re-encoding. "+faststart" moves the index to the front so that
    // playback can begin early, and the format is named so that it need not be guessed from the
    // file name.
    append(command, {"-c", "copy", "-movflags", "+faststart", "-f", "mp4", local_argument(part)});
}

} // namespace

FfmpegHttpArgs dash_request_args(const HeaderList& headers) {
    FfmpegHttpArgs http;
    for (const auto& [name, value] : headers) {
        // The first user agent, in any letter case, gets its own option; a further one would stay
        // in the header text.
        if (!http.user_agent && equals_ignoring_ascii_case(name, "user-agent")) {
            http.user_agent = value;
            continue;
        }
        http.header_text += fmt::format("{}: {}\r\n", name, value);
    }
    return http;
}

// Call this before the input is appended, because these options would not apply to an input
// already named.
void add_ffmpeg_http_args(std::vector<std::string>& command, const FfmpegHttpArgs& http) {
    if (!http.header_text.empty()) {
        append(command, {"-headers", http.header_text});
    }
    if (http.user_agent) {
        append(command, {"-user_agent", *http.user_agent});
    }
}

std::vector<std::string> probe_arguments(const std::string& address, const FfmpegHttpArgs& http) {
    std::vector<std::string> command = {"-v", "error", "-show_streams", "-of", "json"};
    add_ffmpeg_http_args(command, http);
    append(command, {"-protocol_whitelist", web_protocols, address});
    return command;
}

std::vector<std::string> merge_arguments(const std::vector<std::filesystem::path>& playlists,
                                         const std::filesystem::path& part,
                                         HlsReaderOptions reader) {
    // "-y" overwrites an existing part file; without it ffmpeg would ask or refuse.
    std::vector<std::string> command = {"-y", "-hide_banner", "-loglevel", "error"};
    for (const auto& playlist : playlists) {
        // Repeated for each playlist, since input options do not carry over to the next input.
        append(command, {"-allowed_extensions", "ALL"});
        // An ffmpeg that does not know this option would reject the whole command, so it is passed
        // only when the reader is known to have it.
        if (reader.extension_picky) {
            append(command, {"-extension_picky", "0"});
        }
        append(command, {"-protocol_whitelist", "file,crypto", "-i", local_argument(playlist)});
    }
    // With two playlists the video comes from the first and the audio from the second, so their
    // order matters. The "?" makes a mapping optional: an input without audio is no error.
    if (playlists.size() >= 2) {
        append(command, {"-map", "0:v?", "-map", "1:a?"});
    } else {
        append(command, {"-map", "0:v?", "-map", "0:a?"});
    }
    append_mp4_output(command, part);
    return command;
}

std::vector<std::string> dash_arguments(const std::string& address, const FfmpegHttpArgs& http,
                                        const DashStreams& streams,
                                        const std::filesystem::path& part) {
    // "-progress pipe:1" writes the key=value lines to standard output, where DashProgress reads
    // them; "-nostats" turns off the usual status line.
    std::vector<std::string> command = {"-y",       "-hide_banner", "-loglevel", "error",
                                        "-nostats", "-progress",    "pipe:1"};
    add_ffmpeg_http_args(command, http);
    append(command, {"-protocol_whitelist", web_protocols, "-i", address});
    // A stream that was not chosen gets no mapping. If neither was chosen, no "-map" is given and
    // ffmpeg selects the streams itself.
    if (streams.video) {
        append(command, {"-map", fmt::format("0:{}", *streams.video)});
    }
    if (streams.audio) {
        append(command, {"-map", fmt::format("0:{}", *streams.audio)});
    }
    append_mp4_output(command, part);
    return command;
}

} // namespace velmor::engine
