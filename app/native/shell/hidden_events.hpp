#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace velmor::shell {

// The events on their way to the page. While the window is hidden, an `item` event that
// keeps its download's status only reports progress: it is held, the latest one of each
// download, and sent when the window shows again. An `item` event that changes the status
// (a completion, an error) and every other event go out at once. Each `item` event carries
// the whole item, so the latest one of a download tells all. Every event keeps the number
// it was given when it was emitted.
class HiddenEvents {
  public:
    using Send =
        std::function<void(std::string_view event, std::string_view payload, std::uint64_t number)>;

    explicit HiddenEvents(Send send) : send_(std::move(send)) {}

    void emit(std::string_view event, std::string payload, std::uint64_t number);
    // Showing sends every held event.
    void set_hidden(bool hidden);

  private:
    struct Held {
        std::string payload;
        std::uint64_t number;
    };

    void send_item(std::uint64_t id, std::string status, const Held& event);

    Send send_;
    bool hidden_ = false;
    // The status of each download as the page last heard it.
    std::map<std::uint64_t, std::string> sent_status_;
    std::map<std::uint64_t, Held> held_;
};

} // namespace velmor::shell
