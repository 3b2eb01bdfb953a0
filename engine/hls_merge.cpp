/*
 * Merges HLS playlists into one file by running ffmpeg. The arguments depend on what that ffmpeg's
 * HLS reader supports, so hls_reader_options asks each ffmpeg path once and keeps the answer for
 * the life of the process.
 */
#include "engine/hls_merge.hpp"

#include "engine/tool_output.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"

#include <map>
#include <mutex>

namespace velmor::engine {
namespace {

HlsReaderOptions ask_hls_reader_options(const std::filesystem::path& ffmpeg) {
    const auto help = platform::run_process(ffmpeg, {"-hide_banner", "-h", "demuxer=hls"}, {});
    HlsReaderOptions options;
    // The option counts as present only when the help text names it; a help run that failed or was
    // stopped counts as without it.
    options.extension_picky =
        help && *help && (*help)->out.find("extension_picky") != std::string::npos;
    return options;
}

} // namespace

HlsReaderOptions hls_reader_options(const std::filesystem::path& ffmpeg) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, HlsReaderOptions> known;
    // Held while ffmpeg is being asked, so a second caller waits and finds the answer instead of
    // starting another process.
    std::lock_guard lock(mutex);
    const auto found = known.find(ffmpeg);
    if (found != known.end()) {
        return found->second;
    }
    return known.emplace(ffmpeg, ask_hls_reader_options(ffmpeg)).first->second;
}

std::expected<MergeOutcome, EngineError>
merge_hls_tracks(const std::filesystem::path& ffmpeg,
                 const std::vector<std::filesystem::path>& playlists,
                 const std::filesystem::path& part, const StopFlag& stop) {
    const auto arguments = merge_arguments(playlists, part, hls_reader_options(ffmpeg));
    const auto run = platform::run_process(ffmpeg, arguments, stop_requested(stop));
    if (!run) {
        return std::unexpected(EngineError::os(run.error()));
    }
    // The outer result tells whether running ffmpeg worked at all; the inner one is empty when the
    // stop request ended it, and only then is the partial file removed here.
    if (!*run) {
        (void)platform::remove_file(part);
        return MergeOutcome::stopped;
    }
    if ((*run)->exit_code != 0) {
        return std::unexpected(EngineError::message(tool_error_text((*run)->err)));
    }
    return MergeOutcome::merged;
}

} // namespace velmor::engine
