#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmor::engine {

// A download's shared stop request. Copies share one flag; it is never cleared.
class StopFlag {
    struct State;

  public:
    // Runs its wake call when the flag gets set, from the setting thread, for as long as it
    // lives; once it is gone, no call of it runs any more.
    class Watch {
      public:
        Watch(const StopFlag& flag, std::function<void()> wake);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

      private:
        std::function<void()> wake_;
        std::vector<std::shared_ptr<State>> states_;
    };

    StopFlag() : flag_(std::make_shared<State>()) {}

    // A flag of its own that also reads as set once `parent` is set; setting it leaves
    // the parent alone.
    static StopFlag linked_to(const StopFlag& parent) {
        StopFlag child;
        child.parent_ = parent.flag_;
        return child;
    }

    bool is_set() const {
        return flag_->set.load(std::memory_order_relaxed) ||
               (parent_ && parent_->set.load(std::memory_order_relaxed));
    }
    void set() const;

  private:
    struct State {
        std::atomic<bool> set{false};
        std::mutex mutex;
        std::vector<const std::function<void()>*> watches;
    };

    std::shared_ptr<State> flag_;
    std::shared_ptr<State> parent_;
};

} // namespace velmor::engine
