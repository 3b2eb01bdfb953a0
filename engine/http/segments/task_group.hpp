#pragma once

#include "engine/shared/error.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmor::engine {

// Tasks on threads of their own whose results are taken in the order the tasks end.
// The threads are joined when the group ends.
class TaskGroup {
  public:
    using Result = std::expected<void, EngineError>;
    using Task = std::move_only_function<Result()>;

    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void start(Task task);
    // Waits for the next task to end; nothing once every task's result was taken. A task
    // that ends with an exception gives its text as an error.
    std::optional<Result> next_finished();

  private:
    void finish(Result result);

    std::mutex mutex_;
    std::condition_variable ended_;
    std::deque<Result> results_;
    std::size_t waiting_for_ = 0;
    // Last, so the threads are joined before the rest goes.
    std::vector<std::jthread> threads_;
};

} // namespace velmor::engine
