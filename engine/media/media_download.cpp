/*
 * Prepares one media download and hands it to the HLS or DASH path. The output name is settled
 * first, then the HTTP client, the ffmpeg path and the parsed address; a failure in one of these
 * last three ends the call with its error.
 */
#include "engine/media/media_download.hpp"

#include "engine/media/ffmpeg/find_tool.hpp"
#include "engine/media/media_call.hpp"
#include "engine/media/media_output.hpp"

namespace velmor::engine {

std::expected<TransferResult, EngineError> media_download(MediaOptions options) {
    const auto started = std::chrono::steady_clock::now();
    const auto named = media_output_path(options.target, options.title, options.url);
    // Lives until the function returns, so a name reserved below stays held through the whole
    // download.
    MediaNameChoice name{named, {}};
    if (options.pick_name) {
        name = pick_media_name(named);
    }
    auto client = build_http_client(options.headers, options.connections, options.timings.http);
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    auto ffmpeg = find_tool("ffmpeg");
    if (!ffmpeg) {
        return std::unexpected(std::move(ffmpeg.error()));
    }
    auto url = Url::parse_web(normalized_web_url(options.url));
    if (!url) {
        return std::unexpected(std::move(url.error()));
    }
    const MediaCall call{options, name.output, **client, *ffmpeg, std::move(*url), started};
    return options.variant == MediaVariant::hls ? hls_download(call) : dash_download(call);
}

} // namespace velmor::engine
