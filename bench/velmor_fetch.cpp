// velmor-fetch: one download through the engine, as the manager would start it.
#include "bench/fetch_args.hpp"
#include "bench/result_json.hpp"
#include "engine/http/http_download.hpp"
#include "engine/media/media_download.hpp"
#include "engine/shared/limiter.hpp"
#include "platform/stop_signals.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <vector>

namespace {

using velmor::bench::FetchArgs;
using velmor::bench::FetchKind;
namespace engine = velmor::engine;

// The program builds its one limiter at start with no limit and then sets the saved one,
// so a download begins with an empty bucket.
std::shared_ptr<engine::SpeedLimiter> program_limiter(std::uint64_t limit) {
    auto limiter = engine::speed_limiter_new(0);
    limiter->set_rate(limit);
    return limiter;
}

// The settings of a plain file download. A target that exists is not to be overwritten, and
// progress is received by an empty function because this tool reports the final result alone.
engine::DownloadOptions http_options(const FetchArgs& args, const engine::StopFlag& stop) {
    engine::DownloadOptions options;
    options.url = args.url;
    options.target = args.target;
    options.stall_timeout = std::chrono::seconds(20);
    options.stop = stop;
    options.connections = args.connections;
    options.min_piece = args.min_piece;
    options.on_progress = [](const engine::EngineProgress&) {};
    options.limiter = program_limiter(args.limit);
    options.max_retries = 8;
    options.overwrite = false;
    options.pick_name = args.pick_name;
    return options;
}

// The settings of a stream download. `min_piece` is not passed on, so that option matters for
// plain files alone.
engine::MediaOptions media_options(const FetchArgs& args, const engine::StopFlag& stop) {
    engine::MediaOptions options;
    options.url = args.url;
    options.target = args.target;
    options.stop = stop;
    options.connections = args.connections;
    options.on_progress = [](const engine::EngineProgress&) {};
    options.limiter = program_limiter(args.limit);
    // `fetch` sends the file kind elsewhere, so what is not HLS here is DASH. A new kind would
    // need its own case, or it would be treated as DASH.
    options.variant =
        args.kind == FetchKind::hls ? engine::MediaVariant::hls : engine::MediaVariant::dash;
    options.pick_name = args.pick_name;
    return options;
}

std::expected<engine::TransferResult, engine::EngineError> fetch(const FetchArgs& args,
                                                                 const engine::StopFlag& stop) {
    if (args.kind == FetchKind::file) {
        return engine::http_download(http_options(args, stop));
    }
    return engine::media_download(media_options(args, stop));
}

} // namespace

int main(int argc, char** argv) {
    // The views point into `argv`, which stays valid while `main` runs; the program's own name is
    // left out.
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    const auto args = velmor::bench::parse_fetch_args(words);
    if (!args) {
        fmt::print(stderr, "velmor-fetch: {}\n{}\n", args.error(), velmor::bench::fetch_usage);
        // The exit code tells the cases apart: 2 for wrong arguments, 1 for a failed download, 0
        // for success.
        return 2;
    }
    const engine::StopFlag stop;
    // The watcher is set up before the download starts and lives until `main` returns. Its
    // function holds a copy of the flag, so this relies on copies sharing one state.
    const velmor::platform::StopSignalWatcher watcher([stop] { stop.set(); });
    const auto result = fetch(*args, stop);
    if (!result) {
        fmt::print(stderr, "{}\n", result.error().alternate());
        return 1;
    }
    // Standard output carries just this line, and errors go to standard error, so a caller can
    // parse the output directly.
    fmt::print("{}\n", velmor::bench::result_json_line(*result));
    return 0;
}
