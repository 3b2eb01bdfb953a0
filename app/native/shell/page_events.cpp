/*
 * One mutex guards the whole decision to send or hold. Held progress leaves through `send_held`,
 * called either by the delayed task or by showing the window.
 */
#include "app/native/shell/page_events.hpp"

#include "app/native/shell/item_identity.hpp"

namespace velmor::shell {

void PageEvents::emit(PageEvent event) {
    std::scoped_lock lock(mutex_);
    if (event.name != "item") {
        send_({std::move(event)});
        return;
    }
    auto identity = read_item_identity(event.payload);
    if (!identity) {
        send_({std::move(event)});
        return;
    }
    const auto id = identity->id;
    auto& status = identity->status;
    const auto sent = sent_status_.find(id);
    // Three progress events within 500 ms of the first go out as one, with the last payload.
    if (sent != sent_status_.end() && sent->second == status) {
        hold(id, std::move(event));
        return;
    }
    // Progress held from before the change is out of date and must not follow it.
    held_.erase(id);
    sent_status_[id] = std::move(status);
    send_({std::move(event)});
}

void PageEvents::set_hidden(bool hidden) {
    std::scoped_lock lock(mutex_);
    hidden_ = hidden;
    if (!hidden_) {
        send_held();
    }
}

void PageEvents::hold(std::uint64_t id, PageEvent event) {
    held_[id] = std::move(event);
    // While hidden no task is needed, since showing sends everything.
    if (hidden_ || send_planned_) {
        return;
    }
    send_planned_ = true;
    run_later_(progress_interval, [this] {
        std::scoped_lock lock(mutex_);
        // Cleared even while hidden, or no later progress could plan a send.
        send_planned_ = false;
        if (!hidden_) {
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
    for (auto& [id, event] : held_) {
        events.push_back(std::move(event));
    }
    held_.clear();
    send_(events);
}

} // namespace velmor::shell
