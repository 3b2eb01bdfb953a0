/*
 * Backs the page's list, add, remove and redownload actions on the shared download list. Both ways
 * of adding build an AddRequest and leave checking, saving and starting to add_download, whose
 * refusal text comes back unchanged. Removal takes the item out of the list first, then settles
 * its files according to whether a job still runs, and saves last.
 */
#include "app/native/manager/download_commands.hpp"

#include "app/native/manager/add.hpp"
#include "app/native/manager/downloads.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/partial_files.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "app/native/manager/settings_commands.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "engine/shared/utf8.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <optional>

namespace velmor::manager {
namespace {

constexpr std::string_view not_found = "التحميل غير موجود";

std::optional<Item> take_out(Downloads& downloads, std::uint64_t id) {
    auto items = downloads.items.lock();
    const auto found = std::ranges::find(*items, id, &Item::id);
    if (found == items->end()) {
        return std::nullopt;
    }
    // Moved out before the erase, which invalidates the iterator. The caller gets the item by
    // value and can use it after the items lock is released.
    Item removed = std::move(*found);
    items->erase(found);
    return removed;
}

// With `running` held: a finished file goes only on request; partial files always.
void delete_files_of(const Item& item, bool delete_file) {
    if (!item.output) {
        return;
    }
    if (item.status != Status::done) {
        delete_partial_files(*item.output);
    } else if (delete_file) {
        (void)platform::remove_file(*item.output);
    }
}

} // namespace

std::vector<Item> list(Downloads& downloads) {
    auto items = downloads.items.lock();
    std::vector<Item> copy;
    copy.reserve(items->size());
    for (const Item& item : *items) {
        copy.push_back(clone_item(item));
    }
    return copy;
}

std::expected<std::uint64_t, std::string> add(ShellHandle& app, const std::string& url,
                                              const std::string& dir, std::uint64_t connections,
                                              const std::string& when) {
    const std::string folder(engine::utf8::trim_whitespace(dir));
    // Clamped here as well so that the request and the remembered default carry the same number: 0
    // becomes 1 in both.
    const std::uint64_t clamped = std::clamp<std::uint64_t>(connections, 1, connections_limit);
    AddRequest request;
    request.url = url;
    request.dir = folder;
    request.source = "app";
    request.connections = clamped;
    // Any text other than "schedule" queues the download.
    request.status = when == "schedule" ? Status::scheduled : Status::queued;
    auto id = add_download(app, std::move(request));
    if (!id) {
        return id;
    }
    // Reached only after a successful add, so a refused folder never becomes the default. Starting
    // from the current record keeps the other settings.
    Prefs record = prefs(app);
    record.dir = folder;
    record.connections = clamped;
    save_prefs(app, std::move(record));
    return id;
}

void remove(ShellHandle& app, std::uint64_t id, bool delete_file) {
    Downloads& downloads = app.downloads();
    const std::optional<Item> removed = take_out(downloads, id);
    if (!removed) {
        return;
    }
    {
        // Held through both branches, so the job's entry cannot come or go between the check and
        // the action. The removal mark is set before the stop flag, so it is already there when
        // the job sees the stop.
        auto running = downloads.running.lock();
        if (const auto entry = running->find(id); entry != running->end()) {
            (*downloads.removed_while_running.lock())[id] = true;
            entry->second.set();
        } else {
            delete_files_of(*removed, delete_file);
        }
    }
    save_downloads(app);
}

std::expected<std::uint64_t, std::string> redownload(ShellHandle& app, std::uint64_t id) {
    AddRequest request;
    {
        // The block ends before add_download, which locks the items itself. Output and progress
        // are not copied, so the new item starts from zero.
        auto items = app.downloads().items.lock();
        const auto found = std::ranges::find(*items, id, &Item::id);
        if (found == items->end()) {
            return std::unexpected(std::string(not_found));
        }
        request.url = found->url;
        request.dir = found->dir;
        request.headers = found->headers;
        request.kind = found->kind;
        request.title = found->title;
        request.connections = found->connections;
    }
    request.source = "app";
    request.status = Status::queued;
    return add_download(app, std::move(request));
}

} // namespace velmor::manager
