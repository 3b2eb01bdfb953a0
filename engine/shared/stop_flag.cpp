#include "engine/shared/stop_flag.hpp"

#include <algorithm>

namespace velmor::engine {

void StopFlag::set() const {
    flag_->set.store(true, std::memory_order_seq_cst);
    const std::lock_guard lock(flag_->mutex);
    for (const auto* wake : flag_->watches) {
        (*wake)();
    }
}

// A watch that starts after the flag was set is not called: its owner reads the flag after
// starting it and before each wait.
StopFlag::Watch::Watch(const StopFlag& flag, std::function<void()> wake) : wake_(std::move(wake)) {
    for (const auto& state : {flag.flag_, flag.parent_}) {
        if (state) {
            const std::lock_guard lock(state->mutex);
            state->watches.push_back(&wake_);
            states_.push_back(state);
        }
    }
}

StopFlag::Watch::~Watch() {
    for (const auto& state : states_) {
        const std::lock_guard lock(state->mutex);
        std::erase(state->watches, &wake_);
    }
}

} // namespace velmor::engine
