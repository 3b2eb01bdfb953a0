/*
 * Runs ffmpeg to join local playlists, after finding out from its help text which options its HLS
 * reader knows. That answer is kept per path in a map of shared futures for the life of the
 * process, so an early background request and the merge share one help run. The merge blocks until
 * the answer is there.
 */
#include "engine/media/hls/hls_merge.hpp"

#include "engine/media/ffmpeg/find_tool.hpp"
#include "engine/media/ffmpeg/tool_output.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"

#include <future>
#include <map>
#include <mutex>

namespace velmor::engine {
namespace {

HlsReaderOptions ask_hls_reader_options(const std::filesystem::path& ffmpeg) {
    const auto help = platform::run_process(ffmpeg, {"-hide_banner", "-h", "demuxer=hls"}, {},
                                            tool_environment(ffmpeg));
    HlsReaderOptions options;
    // A help run that failed or gave no result leaves the option off; both layers must hold a
    // value before the output text is read.
    options.extension_picky =
        help && *help && (*help)->out.find("extension_picky") != std::string::npos;
    return options;
}

// The answer for `ffmpeg`, asked on a thread of its own the first time (on the caller's
// thread when no thread can be had).
std::shared_future<HlsReaderOptions> reader_options_answer(const std::filesystem::path& ffmpeg) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_future<HlsReaderOptions>> known;
    std::lock_guard lock(mutex);
    // A new entry starts with an empty future, which has no state to wait on. The lock is held
    // until the real one replaces it, so no other caller can copy the empty one.
    auto [found, added] = known.try_emplace(ffmpeg);
    if (added) {
        found->second =
            std::async(std::launch::async | std::launch::deferred, ask_hls_reader_options, ffmpeg)
                .share();
    }
    // The caller gets its own copy and waits on it after the lock is released, so a slow help run
    // for one ffmpeg does not block a lookup for another.
    return found->second;
}

} // namespace

HlsReaderOptions hls_reader_options(const std::filesystem::path& ffmpeg) {
    return reader_options_answer(ffmpeg).get();
}

void learn_hls_reader_options(const std::filesystem::path& ffmpeg) {
    (void)reader_options_answer(ffmpeg);
}

std::expected<MergeOutcome, EngineError>
merge_hls_tracks(const std::filesystem::path& ffmpeg,
                 const std::vector<std::filesystem::path>& playlists,
                 const std::filesystem::path& part, const StopFlag& stop) {
    const auto arguments = merge_arguments(playlists, part, hls_reader_options(ffmpeg));
    const auto run =
        platform::run_process(ffmpeg, arguments, stop_requested(stop), tool_environment(ffmpeg));
    if (!run) {
        return std::unexpected(EngineError::os(run.error()));
    }
    // An empty result inside a successful call means the run was stopped, which is an outcome and
    // not an error.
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
