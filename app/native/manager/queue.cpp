/*
 * Decides which downloads may run and hands each to a job. A start has two halves: a claim under
 * the locks marks the item downloading and enters it in `running`, then a launch outside them
 * announces the copy and spawns the job. A start by id ignores the limit but still counts towards
 * it for later queued starts.
 */
#include "app/native/manager/queue.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/engine_request.hpp"
#include "app/native/manager/job.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "app/native/manager/shell_handle.hpp"

#include <algorithm>
#include <memory>

namespace velmor::manager {
namespace {

using RunningMap = std::map<std::uint64_t, engine::StopFlag>;

struct Claim {
    Item item;
    engine::StopFlag stop;
};

// Needs both locks held, so that no other thread sees the new status without the entry in
// `running`. The flag kept there is the one `pause` sets, while the job reads its own copy.
Claim mark_started(Item& item, RunningMap& running) {
    item.status = Status::downloading;
    item.error.reset();
    engine::StopFlag stop;
    running[item.id] = stop;
    return {clone_item(item), stop};
}

std::optional<Claim> claim_next_queued(Downloads& downloads, std::uint64_t limit) {
    auto items = downloads.items.lock();
    auto running = downloads.running.lock();
    // Starts by id can push the count past the limit, hence `>=`: with limit 3 and four running,
    // nothing is claimed.
    if (downloads.quitting || running->size() >= limit) {
        return std::nullopt;
    }
    const auto unsaved = downloads.unsaved_adds.lock();
    Item* next = nullptr;
    for (auto& item : *items) {
        // List order does not matter: queued ids 7, 4, 9 make `next` 7, then 4, and 9 does not
        // replace it.
        if (item.status == Status::queued && !running->contains(item.id) &&
            !unsaved->contains(item.id) && (next == nullptr || item.id < next->id)) {
            next = &item;
        }
    }
    if (next == nullptr) {
        return std::nullopt;
    }
    return mark_started(*next, *running);
}

std::optional<Claim> claim_item(Downloads& downloads, std::uint64_t id) {
    auto items = downloads.items.lock();
    auto running = downloads.running.lock();
    auto found = std::ranges::find(*items, id, &Item::id);
    if (downloads.quitting || found == items->end() || found->status == Status::done ||
        running->contains(id)) {
        return std::nullopt;
    }
    return mark_started(*found, *running);
}

// Announces the start and spawns the job; the caller saves the list.
void launch(ShellHandle& shell, Claim claim) {
    emit_item(shell, claim.item);
    // Shared by the request and the job, so the job can still read the last reported path after a
    // failed run.
    auto reported = std::make_shared<ReportedOutput>();
    JobStart start{claim.item.id, build_engine_request(shell, claim.item, claim.stop, reported),
                   claim.item.output, claim.stop};
    shell.spawn([&shell, start = std::move(start), reported]() mutable {
        run_download_job(shell, std::move(start), reported);
    });
}

} // namespace

bool start_queued(ShellHandle& shell) {
    // A stored 0 counts as 1; otherwise the queue would never start anything.
    const std::uint64_t limit = std::max<std::uint64_t>(prefs(shell).max_active, 1);
    bool started = false;
    while (auto claim = claim_next_queued(shell.downloads(), limit)) {
        launch(shell, std::move(*claim));
        started = true;
    }
    return started;
}

void pump_queue(ShellHandle& shell) {
    if (start_queued(shell)) {
        save_downloads(shell);
    }
}

void start_download(ShellHandle& shell, std::uint64_t id) {
    if (auto claim = claim_item(shell.downloads(), id)) {
        launch(shell, std::move(*claim));
        save_downloads(shell);
    }
}

} // namespace velmor::manager
