/*
 * Polls the running downloads from a thread and holds a sleep inhibitor while there are some.
 * check() acts only on a change between idle and busy. The inhibitor belongs to the KeepAwake
 * object inside the thread function, so it also goes when that function ends.
 */
#include "app/native/services/power/keep_awake.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "app/native/services/common/stoppable_wait.hpp"

namespace velmor::services {
namespace {

constexpr const char* inhibitor_who = "Velmor";
constexpr const char* inhibitor_why = "تحميلات جارية";

} // namespace

void KeepAwake::check(manager::Downloads& downloads) {
    const bool busy = !downloads.running.lock()->empty();
    if (busy == busy_) {
        return;
    }
    // Recorded before the inhibitor is tried, so a failed attempt is not repeated until the
    // downloads have gone idle and started again.
    busy_ = busy;
    if (!busy) {
        held_.reset();
        return;
    }
    if (auto inhibitor = platform::SleepInhibitor::take(inhibitor_who, inhibitor_why)) {
        held_ = std::move(*inhibitor);
    }
}

void keep_awake_thread(manager::ShellHandle& app, std::stop_token stop,
                       std::chrono::milliseconds period) {
    KeepAwake keep_awake;
    do {
        keep_awake.check(app.downloads());
    } while (wait_unless_stopped(stop, period));
}

std::jthread start_keep_awake(manager::ShellHandle& app) {
    // app is captured by reference and must outlive the thread.
    return std::jthread([&app](std::stop_token stop) { keep_awake_thread(app, std::move(stop)); });
}

} // namespace velmor::services
