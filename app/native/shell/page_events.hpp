#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::shell {

struct PageEvent {
    std::string name;
    std::string payload;
    std::uint64_t number = 0;
};

// The events on their way to the page. An `item` event that keeps its download's status
// only reports progress: it is held, the latest one of each download, and the held ones go
// out together one progress interval later, so that the page paints all running downloads
// at once instead of once per download. While the window is hidden they stay held until it
// shows again. An `item` event that changes the status (a completion, an error) and every
// other event go out at once. Each `item` event carries the whole item, so the latest one of
// a download tells all. Every event keeps the number it was given when it was emitted.
// Until the page is ready to take events, every event is kept, progress as above, and they
// all go out in their order once it is; the same while a page that was lost is replaced.
// Events may come from any thread: progress is held where it is emitted, so that it wakes
// nobody until the interval ends. `send` and `run_later` run under the lock and must not
// come back in.
class PageEvents {
  public:
    // Sends events to the page together, in one go.
    using Send = std::function<void(const std::vector<PageEvent>& events)>;
    // Runs a task once, after a delay; called from any thread.
    using RunLater = std::function<void(std::chrono::milliseconds delay, std::function<void()>)>;

    static constexpr std::chrono::milliseconds progress_interval{500};

    PageEvents(Send send, RunLater run_later)
        : send_(std::move(send)), run_later_(std::move(run_later)) {}

    void emit(PageEvent event);
    // Showing sends every held event.
    void set_hidden(bool hidden);
    // The page can take events now: sends every event kept until then.
    void set_ready();
    // The page is gone (its web process died): events are kept again, as at start, until
    // the page loaded in its place is ready.
    void set_lost();

  private:
    void send_now(PageEvent event);
    void hold(std::uint64_t id, PageEvent event);
    void send_held();

    std::mutex mutex_;
    Send send_;
    RunLater run_later_;
    bool hidden_ = false;
    bool ready_ = false;
    bool send_planned_ = false;
    // Events that were to go out before the page was ready, in their order.
    std::vector<PageEvent> early_;
    // The status of each download as the page last heard it.
    std::map<std::uint64_t, std::string> sent_status_;
    std::map<std::uint64_t, PageEvent> held_;
};

} // namespace velmor::shell
