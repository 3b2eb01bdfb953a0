/*
 * Splits events into those due now and progress that can wait, under one mutex. `emit` compares an
 * item's status with the last one passed on; `send_now` sends or queues in `early_`, while `hold`
 * stores the newest progress by id for `send_held`.
 */
#include "app/native/shell/page_events.hpp"

#include "app/native/shell/item_identity.hpp"

namespace velmor::shell {

void PageEvents::emit(PageEvent event) {
    std::scoped_lock lock(mutex_);
    if (event.name != "item") {
        send_now(std::move(event));
        return;
    }
    auto identity = read_item_identity(event.payload);
    if (!identity) {
        send_now(std::move(event));
        return;
    }
    const auto id = identity->id;
    auto& status = identity->status;
    const auto sent = sent_status_.find(id);
    if (sent != sent_status_.end() && sent->second == status) {
        hold(id, std::move(event));
        return;
    }
    // Progress held under the old status would otherwise arrive after this event and set the page
    // back.
    held_.erase(id);
    sent_status_[id] = std::move(status);
    send_now(std::move(event));
}

void PageEvents::set_hidden(bool hidden) {
    std::scoped_lock lock(mutex_);
    hidden_ = hidden;
    if (!hidden_ && ready_) {
        send_held();
    }
}

void PageEvents::set_ready() {
    std::scoped_lock lock(mutex_);
    if (ready_) {
        return;
    }
    ready_ = true;
    // The early events go first, because progress held for a download is newer than its status
    // change in this queue.
    if (!early_.empty()) {
        send_(early_);
        early_.clear();
    }
    if (!hidden_) {
        send_held();
    }
}

void PageEvents::set_lost() {
    std::scoped_lock lock(mutex_);
    ready_ = false;
}

void PageEvents::send_now(PageEvent event) {
    if (ready_) {
        send_({std::move(event)});
    } else {
        early_.push_back(std::move(event));
    }
}

void PageEvents::hold(std::uint64_t id, PageEvent event) {
    held_[id] = std::move(event);
    // One planned task serves all downloads: progress held at 0, 200 and 400 ms goes out together
    // at about 500 ms.
    if (hidden_ || !ready_ || send_planned_) {
        return;
    }
    send_planned_ = true;
    run_later_(progress_interval, [this] {
        std::scoped_lock lock(mutex_);
        send_planned_ = false;
        // The window may have been hidden or the page lost during the interval; the events then
        // stay held.
        if (!hidden_ && ready_) {
            send_held();
        }
    });
}

void PageEvents::send_held() {
    if (held_.empty()) {
        return;
    }
    std::vector<PageEvent> events;
    events.reserve(held_.size());
    // The map runs by download id, so the event numbers within one batch may be out of order.
    for (auto& [id, event] : held_) {
        events.push_back(std::move(event));
    }
    held_.clear();
    send_(events);
}

} // namespace velmor::shell
