/*
 * Downloads a DASH video by way of ffmpeg. The manifest is fetched first and refused if it is
 * marked as protected or live, then the streams are probed and ffmpeg is run on them with a part
 * file, which replaces the output at the end. Fetching and probing can fail with an error or end
 * without a result; the second gives an unfinished transfer and no error.
 */
#include "engine/media/dash/dash_duration.hpp"
#include "engine/media/dash/dash_probe.hpp"
#include "engine/media/dash/dash_run.hpp"
#include "engine/media/ffmpeg/ffmpeg_args.hpp"
#include "engine/media/manifest_fetch.hpp"
#include "engine/media/media_call.hpp"
#include "engine/media/media_output.hpp"
#include "platform/file.hpp"

namespace velmor::engine {
namespace {

// Searches the manifest's plain text. Protection is tested first, so a live and protected video
// gets the DRM message.
std::optional<EngineError> refusal_of(const std::string& manifest) {
    if (manifest.find("ContentProtection") != std::string::npos) {
        return EngineError::message("هذا الفيديو محمي بنظام DRM، ولا يمكن تحميله");
    }
    if (manifest.find("type=\"dynamic\"") != std::string::npos) {
        return EngineError::message("هذا بث حي، وتحميل البث الحي غير مدعوم بعد");
    }
    return std::nullopt;
}

} // namespace

MediaResult dash_download(const MediaCall& call) {
    const auto& options = call.options;
    const auto not_completed = [&](std::uint64_t bytes) {
        return media_transfer_result(call.output, false, bytes, call.started);
    };
    auto manifest = fetch_manifest(call.client, call.url, options.stop, options.timings.stall);
    if (!manifest) {
        return std::unexpected(std::move(manifest.error()).context("قراءة ملف DASH"));
    }
    if (!*manifest) {
        return not_completed(0);
    }
    if (auto refusal = refusal_of((*manifest)->text)) {
        return std::unexpected(std::move(*refusal));
    }
    // A length that is not found becomes 0 and does not stop the download.
    const auto length_ms = dash_duration_ms((*manifest)->text).value_or(0);
    const auto http = dash_request_args(options.headers);
    auto streams = probe_dash_streams(call.url.text(), http, options.stop);
    if (!streams) {
        return std::unexpected(std::move(streams.error()));
    }
    if (!*streams) {
        return not_completed(0);
    }
    const auto part = part_path_of(call.output);
    auto run = run_dash_ffmpeg({call.ffmpeg, call.url.text(), http, **streams, part, length_ms,
                                call.output, options.stop, options.on_progress});
    if (!run) {
        return std::unexpected(std::move(run.error()));
    }
    // A run that did not finish leaves the part file unmoved, and its bytes are still counted in
    // the result.
    if (!run->finished) {
        return not_completed(run->bytes);
    }
    // Only a finished run gets this far, so a partly written file does not take the output's name.
    if (auto renamed = platform::replace_file(part, call.output); !renamed) {
        return std::unexpected(EngineError::os(renamed.error()));
    }
    return media_transfer_result(call.output, true, run->bytes, call.started);
}

} // namespace velmor::engine
