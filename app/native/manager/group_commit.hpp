#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

namespace velmor::manager {

// Joins concurrent saves of one file into as few as possible. A save has two steps: its
// stage takes a snapshot and writes it aside, durably; its install puts it in place. A
// caller returns once a save that began after its call is installed, so that save holds
// every change made before the call. Two saves may be under way at once, so a caller need
// not wait for a save that began before it and cannot hold its change: its own stages
// while the other finishes. Saves install one at a time, and only the latest one begun: an
// earlier one waits for it and is dropped, as that one holds all it holds, so the file
// never goes back to an older snapshot. Callers that arrive while two are under way share
// the next.
class GroupCommit {
  public:
    // The error text of an install that failed.
    using Outcome = std::expected<void, std::string>;
    using Install = std::move_only_function<Outcome()>;

    // Runs a save (`stage`, then what it gives; nothing to install counts as success) or
    // waits for another caller's. Fails when no install holding the caller's changes
    // succeeded, with the error of the last install that failed.
    Outcome commit(const std::function<Install()>& stage);

  private:
    void save(std::unique_lock<std::mutex>& lock, const std::function<Install()>& stage);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t requested_ = 0;
    // The last request held by a save that has begun, and by one that is installed.
    std::uint64_t begun_ = 0;
    std::uint64_t installed_ = 0;
    // The last request held by a save that installed successfully.
    std::uint64_t kept_ = 0;
    std::string last_error_;
    bool installing_ = false;
    int under_way_ = 0;
};

} // namespace velmor::manager
