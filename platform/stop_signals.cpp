/*
 * Turns SIGINT and SIGTERM into a call of on_stop on a watcher thread, where ordinary code may
 * run. The handler just sets a flag that the thread polls, and the destructor joins the thread
 * before restoring the old handlers. Flag and saved handlers are process-wide, so watchers must
 * not overlap.
 */
#include "platform/stop_signals.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <utility>

namespace velmor::platform {
namespace {

std::atomic<bool> signal_received{false};
// A lock inside the handler could deadlock with the thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free);

struct sigaction previous_int;
struct sigaction previous_term;

void note_signal(int) {
    signal_received.store(true);
}

void install_handlers() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous_int);
    sigaction(SIGTERM, &action, &previous_term);
}

void restore_handlers() {
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
}

} // namespace

StopSignalWatcher::StopSignalWatcher(std::function<void()> on_stop) {
    signal_received.store(false);
    install_handlers();
    thread_ = std::jthread([on_stop = std::move(on_stop)](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            // The exchange clears the flag, so several signals between two polls cause one call.
            if (signal_received.exchange(false)) {
                on_stop();
            }
            // The predicate stays false, so only the interval or a stop request ends the wait.
            wake.wait_for(lock, stop, poll_interval, [] { return false; });
        }
    });
}

StopSignalWatcher::~StopSignalWatcher() {
    thread_.request_stop();
    thread_.join();
    restore_handlers();
}

} // namespace velmor::platform
