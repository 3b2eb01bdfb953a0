/*
 * Runs each task on its own thread and queues its result; next_finished sleeps until the queue
 * holds one.
 */
#include "engine/http/segments/task_group.hpp"

#include <exception>
#include <utility>

namespace velmor::engine {

void TaskGroup::start(Task task) {
    threads_.emplace_back([this, task = std::move(task)]() mutable {
        Result result;
        try {
            result = task();
        } catch (const std::exception& failure) {
            result = std::unexpected(EngineError::message(failure.what()));
        }
        finish(std::move(result));
    });
    // A quick task may end before it is counted; its result waits in the queue, since the starting
    // thread asks for results only after start returns.
    std::lock_guard lock(mutex_);
    ++waiting_for_;
}

void TaskGroup::finish(Result result) {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
    ended_.notify_one();
}

std::optional<TaskGroup::Result> TaskGroup::next_finished() {
    std::unique_lock lock(mutex_);
    // Without this test, the wait below would not end once the results are used up.
    if (waiting_for_ == 0) {
        return std::nullopt;
    }
    ended_.wait(lock, [this] { return !results_.empty(); });
    --waiting_for_;
    Result result = std::move(results_.front());
    results_.pop_front();
    return result;
}

} // namespace velmor::engine
