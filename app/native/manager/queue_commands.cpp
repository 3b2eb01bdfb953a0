#include "app/native/manager/queue_commands.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/queue.hpp"
#include "app/native/manager/shell_handle.hpp"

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

Item* find_item(std::vector<Item>& items, std::uint64_t id) {
    const auto found = std::ranges::find(items, id, &Item::id);
    return found == items.end() ? nullptr : &*found;
}

enum class Change { made, other_status, missing };

// Moves the item to `to` only when its status is one of `from`, checked and set under one
// hold of the items lock, so a job started meanwhile keeps its status. A change is
// announced and saved.
Change change_status(ShellHandle& app, std::uint64_t id, std::initializer_list<Status> from,
                     Status to) {
    Downloads& downloads = app.downloads();
    std::optional<Item> changed;
    {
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

} // namespace

void pause(ShellHandle& app, std::uint64_t id) {
    Downloads& downloads = app.downloads();
    {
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

void pause_all(ShellHandle& app) {
    for (const std::uint64_t id :
         ids_with_status(app.downloads(), {Status::downloading, Status::queued})) {
        pause(app, id);
    }
}

void resume_all(ShellHandle& app) {
    for (const std::uint64_t id : ids_with_status(app.downloads(), {Status::paused})) {
        (void)resume(app, id);
    }
}

} // namespace velmor::manager
