#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velmor::manager {

// Joins concurrent writes of one file into as few as possible. A caller returns once a
// write that began after its call has finished, so that write holds every change made
// before the call; callers that arrive while a write runs share the next one.
class GroupCommit {
  public:
    // Runs `write` or waits for another caller's write; one write runs at a time.
    void commit(const std::function<void()>& write);

  private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::uint64_t requested_ = 0;
    std::uint64_t completed_ = 0;
    bool writing_ = false;
};

} // namespace velmor::manager
