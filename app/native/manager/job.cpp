/*
 * Runs one claimed download from the blocking engine call to its recorded outcome. The end is
 * recorded under the list locks, and what follows works on a copy of the item. A download removed
 * meanwhile takes a short path of file deletion and a queue pump. Any other is announced, and one
 * save then covers both its end and the starts that fill its place.
 */
#include "app/native/manager/job.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/item_updates.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/partial_files.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "app/native/manager/queue.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "engine/shared/utf8.hpp"

namespace velmor::manager {
namespace {

// `item` is empty for a removed download and also when the id is no longer in the list;
// `delete_files` counts only with `removed`.
struct JobEnd {
    bool removed = false;
    bool delete_files = false;
    std::optional<Item> item;
};

EngineResult call_engine(const Engine& engine, EngineRequest request) {
    if (auto* media = std::get_if<engine::MediaOptions>(&request)) {
        return engine.media_download(std::move(*media));
    }
    return engine.http_download(std::get<engine::DownloadOptions>(std::move(request)));
}

// Leaves `running` and records the outcome in one hold of items then running, so no
// start can claim the item between the two.
JobEnd record_end(Downloads& downloads, const JobStart& start, const EngineResult& result) {
    // Items before running is also the order the claims in the queue use; taking them the other
    // way round here could deadlock with a claim.
    auto items = downloads.items.lock();
    auto running = downloads.running.lock();
    running->erase(start.id);
    {
        auto removed = downloads.removed_while_running.lock();
        if (auto found = removed->find(start.id); found != removed->end()) {
            JobEnd end{true, found->second, std::nullopt};
            removed->erase(found);
            return end;
        }
    }
    const bool stop_set = start.stop.is_set();
    // `erase` gives the number of entries taken out, so this reads and clears the mark in one
    // step, and a later run of the same id does not inherit it.
    const bool schedule_stopped = downloads.schedule_stopped.lock()->erase(start.id) > 0;
    return {false, false, apply_job_result(*items, start.id, result, schedule_stopped, stop_set)};
}

// The final path the engine knows of: its result's, else the last one it reported (it
// may have chosen a name after the start), else the output at start.
std::optional<std::filesystem::path>
removed_download_path(const EngineResult& result, ReportedOutput& reported, const JobStart& start) {
    if (result) {
        return result->path;
    }
    if (auto last = *reported.lock()) {
        return last;
    }
    return start.output_at_start;
}

void announce(ShellHandle& shell, const Item& item) {
    emit_item(shell, item);
    if (item.status == Status::done && prefs(shell).notify) {
        shell.show_notification(completion_title, display_name(item));
    }
}

} // namespace

void run_download_job(ShellHandle& shell, JobStart start,
                      std::shared_ptr<ReportedOutput> reported) {
    auto& downloads = shell.downloads();
    // Only `request` is moved out; the id, stop flag and starting output in `start` are still read
    // below.
    const EngineResult result = call_engine(*downloads.engine, std::move(start.request));
    const JobEnd end = record_end(downloads, start, result);
    if (end.removed) {
        if (end.delete_files) {
            if (auto path = removed_download_path(result, *reported, start)) {
                delete_partial_files(*path);
            }
        }
        // `record_end` left the items untouched on this path, so a save is needed only if the pump
        // starts something.
        pump_queue(shell);
        return;
    }
    if (end.item) {
        announce(shell, *end.item);
    }
    start_queued(shell);
    save_downloads(shell);
    shell.finish_batch_check();
}

std::string display_name(const Item& item) {
    const auto name = item.output ? item.output->filename() : std::filesystem::path();
    if (!name.empty() && name != "." && name != "..") {
        return engine::utf8::lossy(name.string());
    }
    if (item.title) {
        return *item.title;
    }
    const auto slash = item.url.rfind('/');
    // For "x/y/clip.mp4" the last slash is at 3, so the text from 4 on, "clip.mp4", is given; a
    // URL ending in a slash gives an empty name.
    return slash == std::string::npos ? item.url : item.url.substr(slash + 1);
}

} // namespace velmor::manager
