/*
 * Carries one download from address to result: normalise the address, build a client, probe the
 * server, settle the target, then hand over to a transfer routine. The probe comes before the
 * target because the file name is chosen from the answer's head. A server that serves ranges and
 * tells a size above zero goes to the segmented download, and the rest is streamed from the answer
 * the probe already opened. A step that fails returns its error at once, and the steps after it do
 * not run.
 */
#include "engine/http/http_download.hpp"

#include "engine/http/client/http_client.hpp"
#include "engine/http/client/url.hpp"
#include "engine/http/http_texts.hpp"
#include "engine/http/probe.hpp"
#include "engine/http/segments/segmented_download.hpp"
#include "engine/http/single_stream.hpp"
#include "engine/shared/resume_state.hpp"
#include "engine/shared/target_path.hpp"
#include "platform/file.hpp"

#include <fmt/format.h>
#include <string>
#include <utility>

namespace velmor::engine {
namespace {

struct Target {
    std::filesystem::path path;
    // Keeps a picked name from being handed to another download while this one runs.
    NameReservation reservation;
    // Passed on to the transfer, because a picked name also changes how its ".part" may be
    // created.
    bool picked_name = false;
};

// The final path for the chosen name; an existing file there is kept for a resume, replaced
// when allowed, or refused.
std::expected<Target, EngineError> choose_target(const DownloadOptions& options,
                                                 const std::string& name) {
    const auto path = target_path(options.target, name);
    if (options.pick_name) {
        // The path is copied out first, so the Target still has it once the reservation has been
        // moved in.
        NameReservation reservation = unique_target_path(path);
        auto picked = reservation.path();
        return Target{std::move(picked), std::move(reservation), true};
    }
    if (platform::path_exists(path) && !load_saved_state(path)) {
        if (!options.overwrite) {
            return std::unexpected(
                EngineError::message(fmt::format(http_text::exists_message, path.string())));
        }
        // Runs after the probe has succeeded, so an unreachable server leaves the old file in
        // place.
        if (auto removed = platform::remove_file(path); !removed) {
            return std::unexpected(EngineError::os(removed.error())
                                       .context(std::string(http_text::delete_old_context)));
        }
    }
    return Target{path, {}, false};
}

// A ranged answer that is not the file from its first byte cannot be streamed into it.
std::expected<StreamSetup, EngineError>
stream_setup(const ProbeResult& probe, const Target& target,
             std::chrono::steady_clock::time_point started) {
    if (probe.range && probe.range->start != 0) {
        return std::unexpected(EngineError::message(fmt::format(
            http_text::wrong_start_message, fmt::format("Some({})", probe.range->start), 0)));
    }
    StreamSetup setup{.target = target.path,
                      .total = probe.total,
                      .exact_length = std::nullopt,
                      .picked_name = target.picked_name,
                      .started = started};
    // `last` is inclusive, hence the + 1: a range of 0 to 999 gives 1000 bytes. Without a usable
    // range the length stays empty.
    if (probe.range && probe.range->last && *probe.range->last >= probe.range->start) {
        setup.exact_length = *probe.range->last - probe.range->start + 1;
    }
    return setup;
}

} // namespace

std::expected<TransferResult, EngineError> http_download(DownloadOptions options) {
    // Taken before the probe, so the time spent connecting counts towards the download.
    const auto started = std::chrono::steady_clock::now();
    options.url = normalized_web_url(options.url);
    auto client = build_http_client(options.headers, options.connections,
                                    {.connect_timeout = options.timings.connect_timeout});
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    // A stop asked before the call still lets the probe run; one asked during it ends its wait.
    const StopFlag probe_stop = options.stop.is_set() ? StopFlag() : options.stop;
    auto probe = probe_server(**client, options, probe_stop);
    if (!probe) {
        return std::unexpected(std::move(probe.error()));
    }
    // The Target lives until the transfer below returns, which keeps the name reserved for that
    // long.
    auto target = choose_target(options, probe->name);
    if (!target) {
        return std::unexpected(std::move(target.error()));
    }
    // An unknown size and a size of 0 both fail this test, as neither leaves bytes to divide into
    // pieces.
    if (probe->ranges && probe->total.value_or(0) > 0) {
        return segmented_download(std::move(*probe),
                                  {.target = target->path,
                                   .client = *client,
                                   .picked_name = target->picked_name,
                                   .started = started},
                                  options);
    }
    auto setup = stream_setup(*probe, *target, started);
    if (!setup) {
        return std::unexpected(std::move(setup.error()));
    }
    // Reads the body of the probe's own answer, so no second request is made here.
    return single_stream_download(*probe->response, *setup, options);
}

} // namespace velmor::engine
