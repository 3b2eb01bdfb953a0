#pragma once

#include <atomic>
#include <memory>

namespace velmor::engine {

// A download's shared stop request. Copies share one flag; it is never cleared.
class StopFlag {
  public:
    StopFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    // A flag of its own that also reads as set once `parent` is set; setting it leaves
    // the parent alone.
    static StopFlag linked_to(const StopFlag& parent) {
        StopFlag child;
        child.parent_ = parent.flag_;
        return child;
    }

    bool is_set() const {
        return flag_->load(std::memory_order_relaxed) ||
               (parent_ && parent_->load(std::memory_order_relaxed));
    }
    void set() const { flag_->store(true, std::memory_order_seq_cst); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
    std::shared_ptr<std::atomic<bool>> parent_;
};

} // namespace velmor::engine
