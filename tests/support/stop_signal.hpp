#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmor::testing {

// A stop request that ends the test server's waits at once.
class StopSignal {
  public:
    void request_stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    bool stopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    // Waits until `deadline`; false when a stop came first.
    bool wait_until(std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock lock(mutex_);
        return !changed_.wait_until(lock, deadline, [this] { return stopped_; });
    }

    bool wait_for(std::chrono::steady_clock::duration time) const {
        return wait_until(std::chrono::steady_clock::now() + time);
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopped_ = false;
};

} // namespace velmor::testing
