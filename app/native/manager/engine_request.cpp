/*
 * Turns a list item into the options of one engine run. The kind of the item picks the media or
 * the HTTP form; the item's own data is filled in first, then the stop flag, progress callback and
 * limiter that both forms share. The limiter is the one held by Downloads, so all runs built here
 * draw on the same object.
 */
#include "app/native/manager/engine_request.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/item_updates.hpp"
#include "app/native/manager/shell_handle.hpp"

namespace velmor::manager {
namespace {

// The callback keeps a reference to the shell, which must therefore outlive the run, but shares
// ownership of `reported`.
engine::ProgressCallback progress_callback(ShellHandle& shell, std::uint64_t id,
                                           std::shared_ptr<ReportedOutput> reported) {
    return [&shell, id, reported = std::move(reported)](const engine::EngineProgress& progress) {
        *reported->lock() = progress.output;
        // The lock on `reported` ended with the statement above, so it is not held while the item
        // is updated under `items`.
        on_engine_progress(shell, id, progress);
    };
}

engine::MediaOptions media_options(const Item& item, engine::MediaVariant variant) {
    engine::MediaOptions options;
    options.url = item.url;
    options.target = item.output.value_or(item.dir);
    options.headers = item.headers;
    options.title = item.title;
    options.connections = item.connections;
    options.variant = variant;
    // Set exactly when `target` is a folder: with output "/d/a.mp4" the target is that path and
    // this is false, without one the target is `dir` and this is true.
    options.pick_name = !item.output;
    return options;
}

engine::DownloadOptions http_options(const Item& item) {
    engine::DownloadOptions options;
    options.url = item.url;
    options.headers = item.headers;
    options.target = item.output.value_or(item.dir);
    options.stall_timeout = job_stall_timeout;
    options.connections = item.connections;
    options.min_piece = job_min_piece;
    options.max_retries = job_max_retries;
    options.overwrite = false;
    options.pick_name = !item.output;
    return options;
}

} // namespace

EngineRequest build_engine_request(ShellHandle& shell, const Item& item, engine::StopFlag stop,
                                   std::shared_ptr<ReportedOutput> reported) {
    auto on_progress = progress_callback(shell, item.id, std::move(reported));
    auto limiter = shell.downloads().limiter;
    if (item.kind == "hls" || item.kind == "dash") {
        auto options = media_options(item, item.kind == "hls" ? engine::MediaVariant::hls
                                                              : engine::MediaVariant::dash);
        options.stop = std::move(stop);
        options.on_progress = std::move(on_progress);
        options.limiter = std::move(limiter);
        return options;
    }
    auto options = http_options(item);
    options.stop = std::move(stop);
    options.on_progress = std::move(on_progress);
    options.limiter = std::move(limiter);
    return options;
}

} // namespace velmor::manager
