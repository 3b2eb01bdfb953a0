#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmor::platform {

// Turns SIGINT and SIGTERM into calls of `on_stop`, made on a thread of the watcher's own
// within `poll_interval` of the signal. One watcher at a time; the old handlers come back
// when it ends.
class StopSignalWatcher {
  public:
    static constexpr std::chrono::milliseconds poll_interval{50};

    explicit StopSignalWatcher(std::function<void()> on_stop);
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;
    ~StopSignalWatcher();

  private:
    std::jthread thread_;
};

} // namespace velmor::platform
