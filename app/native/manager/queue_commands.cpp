/*
 * Carries out pause, resume and start requests for one download or many. A running download is
 * only told to stop through its flag, and its job records the outcome later; a waiting one has its
 * status changed here, then announced and saved. The bulk calls collect ids first and then use the
 * single-item calls, which look at the current state again because it may have changed in between.
 */
#include "app/native/manager/queue_commands.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/queue.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "engine/media/media_output.hpp"
#include "engine/shared/companion_files.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace velmor::manager {
namespace {

constexpr std::string_view not_found = "التحميل غير موجود";

bool is_running(Downloads& downloads, std::uint64_t id) {
    return downloads.running.lock()->contains(id);
}

// The pointer leads into the vector itself, so it holds only while the caller keeps the items
// lock.
Item* find_item(std::vector<Item>& items, std::uint64_t id) {
    const auto found = std::ranges::find(items, id, &Item::id);
    return found == items.end() ? nullptr : &*found;
}

// `missing` is kept apart from `other_status` because `resume` reports the first as an error and
// takes the second as success.
enum class Change { made, other_status, missing };

// Moves the item to `to` only when its status is one of `from`, checked and set under one
// hold of the items lock, so a job started meanwhile keeps its status. A change is
// announced and saved.
Change change_status(ShellHandle& app, std::uint64_t id, std::initializer_list<Status> from,
                     Status to) {
    Downloads& downloads = app.downloads();
    std::optional<Item> changed;
    {
        // The hold must end before the save below, which locks the items itself to build the list
        // text.
        auto items = downloads.items.lock();
        Item* item = find_item(*items, id);
        if (item == nullptr) {
            return Change::missing;
        }
        if (std::ranges::find(from, item->status) == from.end()) {
            return Change::other_status;
        }
        item->status = to;
        changed = clone_item(*item);
    }
    emit_item(app, *changed);
    save_downloads(app);
    return Change::made;
}

std::vector<std::uint64_t> ids_with_status(Downloads& downloads,
                                           std::initializer_list<Status> statuses) {
    std::vector<std::uint64_t> ids;
    auto items = downloads.items.lock();
    for (const Item& item : *items) {
        if (std::ranges::find(statuses, item.status) != statuses.end()) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

// A failed download that left a resume state or fetched media pieces beside its output:
// starting it again continues from them.
bool left_progress(const std::filesystem::path& output) {
    return platform::path_exists(engine::state_path(output)) ||
           platform::is_directory(engine::parts_dir_of(output));
}

// The paused downloads and the failed ones that can continue, in list order.
std::vector<std::uint64_t> resumable_ids(Downloads& downloads) {
    // Paths are copied out so that the disk checks run without the items lock. A paused item
    // carries no path and needs no check; a failed one without an output is not a candidate.
    std::vector<std::pair<std::uint64_t, std::optional<std::filesystem::path>>> candidates;
    {
        auto items = downloads.items.lock();
        for (const Item& item : *items) {
            if (item.status == Status::paused) {
                candidates.emplace_back(item.id, std::nullopt);
            } else if (item.status == Status::error && item.output) {
                candidates.emplace_back(item.id, item.output);
            }
        }
    }
    std::vector<std::uint64_t> ids;
    for (const auto& [id, output] : candidates) {
        if (!output || left_progress(*output)) {
            ids.push_back(id);
        }
    }
    return ids;
}

} // namespace

void pause(ShellHandle& app, std::uint64_t id) {
    Downloads& downloads = app.downloads();
    {
        // The lock is held while the flag is set, so the ending job cannot erase the entry in the
        // meantime.
        auto running = downloads.running.lock();
        if (const auto entry = running->find(id); entry != running->end()) {
            entry->second.set();
            return;
        }
    }
    change_status(app, id, {Status::queued, Status::scheduled}, Status::paused);
}

std::expected<void, std::string> resume(ShellHandle& app, std::uint64_t id) {
    if (is_running(app.downloads(), id)) {
        return {};
    }
    // The item is only queued here, and the pump starts it if the limit allows. Its old error text
    // stays until `mark_started` clears it.
    switch (change_status(app, id, {Status::paused, Status::error}, Status::queued)) {
    case Change::missing:
        return std::unexpected(std::string(not_found));
    case Change::made:
        pump_queue(app);
        break;
    case Change::other_status:
        break;
    }
    return {};
}

void start_now(ShellHandle& app, std::uint64_t id) {
    Downloads& downloads = app.downloads();
    if (is_running(downloads, id)) {
        return;
    }
    // This is an early check; `claim_item` repeats it under both locks, since the item may change
    // once this hold ends.
    bool startable = false;
    {
        auto items = downloads.items.lock();
        const Item* item = find_item(*items, id);
        startable = item != nullptr && item->status != Status::done;
    }
    if (startable) {
        start_download(app, id);
    }
}

// Returns without waiting for running jobs to end. A queued item that starts before its turn in
// the loop is stopped through its flag instead.
void pause_all(ShellHandle& app) {
    for (const std::uint64_t id :
         ids_with_status(app.downloads(), {Status::downloading, Status::queued})) {
        pause(app, id);
    }
}

// Each id is queued and pumped before the next, so list order decides who starts first. With limit
// 3, nothing running or queued and paused ids 9, 2, 5, 1, the first three start and 1 waits,
// unless a job ends meanwhile. An id removed since the collection fails alone and does not stop
// the rest.
void resume_all(ShellHandle& app) {
    for (const std::uint64_t id : resumable_ids(app.downloads())) {
        (void)resume(app, id);
    }
}

} // namespace velmor::manager
