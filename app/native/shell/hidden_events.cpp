/*
 * Forwards events, comparing each item's status with the one last sent for its id. It takes no
 * lock, so calls must not overlap.
 */
#include "app/native/shell/hidden_events.hpp"

#include <nlohmann/json.hpp>

namespace velmor::shell {

void HiddenEvents::emit(std::string_view event, std::string payload, std::uint64_t number) {
    if (event != "item") {
        send_(event, payload, number);
        return;
    }
    // With exceptions off, bad JSON gives a value that is not an object and is sent on unchanged
    // below.
    const auto item = nlohmann::json::parse(payload, nullptr, false);
    if (!item.is_object() || !item.contains("id") || !item["id"].is_number_unsigned() ||
        !item.contains("status") || !item["status"].is_string()) {
        send_(event, payload, number);
        return;
    }
    const auto id = item["id"].get<std::uint64_t>();
    auto status = item["status"].get<std::string>();
    const auto sent = sent_status_.find(id);
    // While hidden, a second and third event with the same status leave just the third in `held_`.
    if (hidden_ && sent != sent_status_.end() && sent->second == status) {
        held_[id] = Held{std::move(payload), number};
        return;
    }
    // Without this, showing the window would send older progress after the newer status.
    held_.erase(id);
    send_item(id, std::move(status), Held{std::move(payload), number});
}

void HiddenEvents::set_hidden(bool hidden) {
    hidden_ = hidden;
    if (hidden_) {
        return;
    }
    for (const auto& [id, event] : held_) {
        send_("item", event.payload, event.number);
    }
    held_.clear();
}

void HiddenEvents::send_item(std::uint64_t id, std::string status, const Held& event) {
    sent_status_[id] = std::move(status);
    send_("item", event.payload, event.number);
}

} // namespace velmor::shell
