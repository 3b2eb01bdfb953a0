/*
 * Applies what the engine and the download job report to the items in the list. Progress and
 * status changes go through update_item, which edits under the items lock and hands back a copy,
 * so events and saves happen after the lock is released. The final result of a job is applied to a
 * list the caller passes in, and announcing and saving it is left to that caller.
 */
#include "app/native/manager/item_updates.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "app/native/manager/unix_time.hpp"

#include <algorithm>

namespace velmor::manager {
namespace {

std::optional<Item> update_item(ShellHandle& shell, std::uint64_t id, auto change) {
    auto items = shell.downloads().items.lock();
    auto found = std::ranges::find(*items, id, &Item::id);
    if (found == items->end()) {
        return std::nullopt;
    }
    // Runs with the items lock held, so `change` must not lock the items again.
    change(*found);
    return clone_item(*found);
}

void record_completion(Item& item, const engine::TransferResult& result) {
    item.status = Status::done;
    item.output = result.path;
    // Read before `done` is overwritten: without a reported size, an item with 700 bytes done ends
    // with both total and done at 700.
    const std::uint64_t size = result.size.value_or(item.done);
    item.total = size;
    item.done = size;
    item.finished_at = unix_seconds_now();
}

} // namespace

void on_engine_progress(ShellHandle& shell, std::uint64_t id,
                        const engine::EngineProgress& progress) {
    bool new_output = false;
    auto copy = update_item(shell, id, [&](Item& item) {
        // Compared before the assignment below; the first path reported for an item without one
        // also counts as new.
        new_output = item.output != progress.output;
        item.output = progress.output;
        item.total = progress.total;
        item.done = progress.done;
        item.speed = progress.speed;
        item.active = progress.active;
        item.ranges = progress.ranges;
        item.segments = progress.segments;
        item.pieces = progress.pieces;
    });
    if (copy) {
        emit_item(shell, *copy);
    }
    // A restart finds the partial files only through the saved output.
    if (copy && new_output) {
        save_downloads(shell);
    }
}

void set_item_status(ShellHandle& shell, std::uint64_t id, Status status) {
    auto copy = update_item(shell, id, [&](Item& item) { item.status = status; });
    if (copy) {
        emit_item(shell, *copy);
    }
    save_downloads(shell);
}

std::optional<Item> apply_job_result(std::vector<Item>& items, std::uint64_t id,
                                     const EngineResult& result, bool schedule_stopped,
                                     bool stop_set) {
    auto found = std::ranges::find(items, id, &Item::id);
    if (found == items.end()) {
        return std::nullopt;
    }
    Item& item = *found;
    item.speed = 0.0;
    item.active = 0;
    if (!result) {
        // The schedule is checked first: when both flags are set, the item becomes scheduled, not
        // paused. Only a failure with neither flag set records an error text.
        if (schedule_stopped) {
            item.status = Status::scheduled;
        } else if (stop_set) {
            item.status = Status::paused;
        } else {
            item.status = Status::error;
            item.error = result.error().alternate();
        }
    } else if (result->completed) {
        // A completed transfer is done even if a stop was requested meanwhile.
        record_completion(item, *result);
    } else {
        item.status = schedule_stopped ? Status::scheduled : Status::paused;
    }
    return clone_item(item);
}

} // namespace velmor::manager
