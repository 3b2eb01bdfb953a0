/*
 * Turns a quit request into a single run of `graceful_quit` on its own thread, which polls the
 * running downloads against a deadline before it saves and exits.
 */
#include "app/native/shell/exit_path.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/list_file.hpp"

namespace velmor::shell {
namespace {

class SteadyExitClock final : public ExitClock {
  public:
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }
    void sleep_for(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

} // namespace

std::shared_ptr<ExitClock> steady_exit_clock() {
    return std::make_shared<SteadyExitClock>();
}

void graceful_quit(manager::ShellHandle& app, ExitClock& clock) {
    auto& downloads = app.downloads();
    manager::stop_running_downloads(downloads);
    const auto deadline = clock.now() + exit_wait_limit;
    // With a look every 100 ms, the limit of 3000 ms allows about 30 sleeps; the list is saved
    // even if downloads still run then.
    while (!downloads.running.lock()->empty() && clock.now() < deadline) {
        clock.sleep_for(exit_poll_period);
    }
    manager::save_downloads(app);
    app.exit(0);
}

void ExitPath::start() {
    // The exchange returns the old value, so of two simultaneous callers just one sees false and
    // goes on.
    if (app_.downloads().quitting.exchange(true)) {
        return;
    }
    thread_ = std::jthread([this] { graceful_quit(app_, *clock_); });
}

} // namespace velmor::shell
