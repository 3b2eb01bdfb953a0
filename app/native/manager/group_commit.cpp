#include "app/native/manager/group_commit.hpp"

namespace velmor::manager {

void GroupCommit::commit(const std::function<void()>& write) {
    std::unique_lock lock(mutex_);
    const std::uint64_t mine = ++requested_;
    while (completed_ < mine) {
        if (writing_) {
            finished_.wait(lock);
            continue;
        }
        writing_ = true;
        const std::uint64_t covered = requested_;
        lock.unlock();
        write();
        lock.lock();
        writing_ = false;
        completed_ = covered;
        finished_.notify_all();
    }
}

} // namespace velmor::manager
