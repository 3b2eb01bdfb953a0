#include "app/native/manager/group_commit.hpp"

namespace velmor::manager {
namespace {

constexpr int max_under_way = 2;

} // namespace

GroupCommit::Outcome GroupCommit::commit(const std::function<Install()>& stage) {
    std::unique_lock lock(mutex_);
    const std::uint64_t mine = ++requested_;
    while (installed_ < mine) {
        if (begun_ >= mine || under_way_ == max_under_way) {
            changed_.wait(lock);
            continue;
        }
        save(lock, stage);
    }
    if (kept_ >= mine) {
        return {};
    }
    return std::unexpected(last_error_);
}

void GroupCommit::save(std::unique_lock<std::mutex>& lock, const std::function<Install()>& stage) {
    const std::uint64_t covered = requested_;
    begun_ = covered;
    ++under_way_;
    lock.unlock();
    Install install = stage();
    lock.lock();
    // Only the latest save begun installs: one begun earlier may have taken its snapshot
    // later, so it waits and is dropped once the latest has installed.
    changed_.wait(lock,
                  [&] { return !installing_ && (installed_ >= covered || begun_ == covered); });
    if (installed_ < covered) {
        installing_ = true;
        lock.unlock();
        Outcome outcome = install ? install() : Outcome();
        lock.lock();
        installing_ = false;
        installed_ = covered;
        if (outcome) {
            kept_ = covered;
        } else {
            last_error_ = std::move(outcome.error());
        }
    }
    --under_way_;
    changed_.notify_all();
}

} // namespace velmor::manager
