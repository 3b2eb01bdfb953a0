/*
 * Sleeps on a local condition variable that nothing notifies; the false predicate makes spurious
 * wakes resume the wait until time-out or stop.
 */
#include "app/native/services/common/stoppable_wait.hpp"

#include <condition_variable>
#include <mutex>

namespace velmor::services {

bool wait_unless_stopped(std::stop_token stop, std::chrono::milliseconds period) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, period, [] { return false; });
    return !stop.stop_requested();
}

} // namespace velmor::services
