/*
 * Downloads an HLS presentation in stages: read the playlists, write local versions into a work
 * folder, fetch the files they name, then let ffmpeg join them. Files already in the work folder
 * are not fetched again, which is how a repeated call resumes. A stop ends a stage with an
 * unfinished result, not an error. The work folder is removed after a successful merge, or when
 * the call made it and fetched nothing.
 */
#include "engine/media/hls/hls_merge.hpp"
#include "engine/media/hls/hls_rewrite.hpp"
#include "engine/media/hls/hls_variant.hpp"
#include "engine/media/hls/segment_jobs.hpp"
#include "engine/media/manifest_fetch.hpp"
#include "engine/media/media_call.hpp"
#include "engine/media/media_output.hpp"
#include "engine/shared/connection_count.hpp"
#include "platform/file.hpp"
#include "platform/folder.hpp"

#include <fmt/format.h>
#include <optional>
#include <vector>

namespace velmor::engine {
namespace {

// The playlists to download: the media playlist, or the chosen variant and its audio.
using Playlists = std::vector<FetchedText>;

// The local playlists written to the work folder and the files they need.
struct Tracks {
    // In the order of the fetched playlists: the media playlist or variant first, then its
    // separate audio if there is one.
    std::vector<std::filesystem::path> playlists;
    // The jobs of all tracks together, so that progress counts them as one total.
    std::vector<MediaJob> jobs;
};

// The playlists read, or nothing when the download was stopped meanwhile.
using FetchedPlaylists = std::expected<std::optional<Playlists>, EngineError>;

// All or nothing: the first failure or stop discards the playlists already read.
FetchedPlaylists fetch_each(const MediaCall& call, const std::vector<Url>& urls) {
    Playlists playlists;
    for (const auto& url : urls) {
        auto fetched =
            fetch_manifest(call.client, url, call.options.stop, call.options.timings.stall);
        if (!fetched) {
            return std::unexpected(std::move(fetched.error()));
        }
        if (!*fetched) {
            return std::nullopt;
        }
        playlists.push_back(std::move(**fetched));
    }
    return playlists;
}

// Reads one playlist when the address is a media playlist. For a master playlist it picks a
// variant and fetches that, with its audio if separate; the master itself is not among the
// results.
FetchedPlaylists fetch_playlists(const MediaCall& call) {
    auto first = fetch_each(call, {call.url});
    if (!first) {
        return std::unexpected(std::move(first.error()).context("قراءة قائمة HLS"));
    }
    // The stop test must come first, because the text can be read only when a playlist is there. A
    // text without this tag lists no variants and is returned as it is.
    if (!*first || (**first)[0].text.find("#EXT-X-STREAM-INF") == std::string::npos) {
        return first;
    }
    // Passes the address stored with the fetched text, not the one in the call.
    auto variant = pick_hls_variant((**first)[0].text, (**first)[0].url, call.options.stop);
    if (!variant) {
        return std::unexpected(std::move(variant.error()));
    }
    if (!*variant) {
        return std::nullopt;
    }
    std::vector<Url> urls = {(*variant)->playlist};
    if ((*variant)->audio) {
        urls.push_back(*(*variant)->audio);
    }
    return fetch_each(call, urls);
}

std::expected<Tracks, EngineError> write_tracks(const Playlists& playlists,
                                                const std::filesystem::path& work) {
    Tracks tracks;
    for (std::size_t n = 0; n < playlists.size(); ++n) {
        // Each track has its own folder, t0 or t1, so that equal file names in two tracks do not
        // collide.
        const auto folder = work / fmt::format("t{}", n);
        if (auto created = platform::create_folders(folder); !created) {
            return std::unexpected(EngineError::os(created.error()));
        }
        auto local = rewrite_media_playlist(playlists[n].text, playlists[n].url, folder);
        if (!local) {
            return std::unexpected(std::move(local.error()));
        }
        // Written again on every call, even when the folder is left from an earlier try.
        const auto playlist = folder / "index.m3u8";
        if (auto written = platform::write_file_atomically(playlist, local->text); !written) {
            return std::unexpected(EngineError::os(written.error()));
        }
        tracks.playlists.push_back(playlist);
        std::ranges::move(local->jobs, std::back_inserter(tracks.jobs));
    }
    return tracks;
}

std::vector<MediaJob> pending_jobs(const std::vector<MediaJob>& jobs) {
    std::vector<MediaJob> pending;
    // Existence is the only test, so a file may appear under its job's path only once it is
    // complete; a partial one would be taken as fetched.
    std::ranges::copy_if(jobs, std::back_inserter(pending),
                         [](const MediaJob& job) { return !platform::path_exists(job.path); });
    return pending;
}

// Joins the fetched tracks into the output and removes the work folder.
MediaResult merge_tracks(const MediaCall& call, const Tracks& tracks, std::uint64_t bytes) {
    // ffmpeg writes to a separate part path, and the output name is replaced only after the merge
    // has succeeded, so an unfinished video never appears under it.
    const auto part = part_path_of(call.output);
    auto merged = merge_hls_tracks(call.ffmpeg, tracks.playlists, part, call.options.stop);
    if (!merged) {
        return std::unexpected(std::move(merged.error()).context("دمج المقاطع بـ ffmpeg"));
    }
    if (*merged == MergeOutcome::stopped) {
        return media_transfer_result(call.output, false, bytes, call.started);
    }
    // The work folder is deleted only after this step. A failed merge or rename returns earlier
    // and leaves the fetched files for the next try.
    if (auto renamed = platform::replace_file(part, call.output); !renamed) {
        return std::unexpected(
            EngineError::os(renamed.error()).context("إعادة تسمية الفيديو النهائي"));
    }
    (void)platform::remove_tree(parts_dir_of(call.output));
    const auto total = tracks.jobs.size();
    // Reports all pieces as done, also when nothing was pending and no segment had to be fetched.
    report_media_pieces(call.options, call.output, total, total, bytes);
    return media_transfer_result(call.output, true, bytes, call.started);
}

// The work folder of the call. One that the call made is removed again when the call ends
// before any file was fetched into it, so that a failed try leaves no empty folder that
// holds the name.
class WorkFolder {
  public:
    // Whether the folder exists is asked here, so the object must be constructed before anything
    // creates the folder.
    explicit WorkFolder(std::filesystem::path path)
        : path_(std::move(path)), made_here_(!platform::path_exists(path_)) {}
    ~WorkFolder() {
        // A folder that existed before the call is left alone, as it may hold files from an
        // earlier try.
        if (made_here_ && !holds_files_) {
            (void)platform::remove_tree(path_);
        }
    }
    // A copy would run the destructor's removal a second time, possibly while the original is
    // still in use.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void holds_files() { holds_files_ = true; }

  private:
    // Must stay declared before made_here_: members are initialised in declaration order, and
    // made_here_ is computed from this path.
    std::filesystem::path path_;
    bool made_here_;
    bool holds_files_ = false;
};

} // namespace

MediaResult hls_download(const MediaCall& call) {
    const auto& options = call.options;
    learn_hls_reader_options(call.ffmpeg);
    auto playlists = fetch_playlists(call);
    if (!playlists) {
        return std::unexpected(std::move(playlists.error()));
    }
    if (!*playlists) {
        return media_transfer_result(call.output, false, 0, call.started);
    }
    // Made after the playlists are read, so a failure or stop before this point touches no folder.
    // From here on, every return runs its destructor.
    WorkFolder work(parts_dir_of(call.output));
    auto tracks = write_tracks(**playlists, work.path());
    if (!tracks) {
        return std::unexpected(std::move(tracks.error()));
    }
    const auto pending = pending_jobs(tracks->jobs);
    const std::uint64_t total = tracks->jobs.size();
    const FetchContext context{call.client, options.stop, StopFlag(), options.limiter.get(),
                               options.timings};
    // The pieces already on disk are passed as the starting count: with 10 jobs and 7 files
    // present, 3 are pending and progress starts at 7 of 10.
    auto run = run_segment_jobs(context, {pending, total, total - pending.size(),
                                          usable_connections(options.connections),
                                          options.on_progress, call.output});
    // In that example, 8 pieces done means that one new file arrived. This must come before the
    // returns below, or the destructor would delete the files of a new folder that a retry could
    // reuse.
    if (run.pieces_done > total - pending.size()) {
        work.holds_files();
    }
    if (run.failure) {
        return std::unexpected(
            std::move(*run.failure).context("توقف تحميل المقاطع، أعد المحاولة للاستئناف"));
    }
    // Fewer pieces than the total without a failure means that the run was stopped; merging now
    // would work on an incomplete set of files.
    if (run.pieces_done < total) {
        return media_transfer_result(call.output, false, run.bytes, call.started);
    }
    return merge_tracks(call, *tracks, run.bytes);
}

} // namespace velmor::engine
