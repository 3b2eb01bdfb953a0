#pragma once

#include "platform/desktop/sleep_inhibitor.hpp"

#include <chrono>
#include <optional>
#include <stop_token>
#include <thread>

namespace velmor::manager {
class Downloads;
class ShellHandle;
} // namespace velmor::manager

namespace velmor::services {

inline constexpr std::chrono::milliseconds keep_awake_period{5000};

// Keeps the computer from sleeping on its own while any download runs: an inhibitor (the
// desktop portal's, else logind's) is taken when the number of running downloads leaves
// zero and released when it returns. Without either nothing is held and nothing is said.
class KeepAwake {
  public:
    void check(manager::Downloads& downloads);

  private:
    bool busy_ = false;
    std::optional<platform::SleepInhibitor> held_;
};

// Checks at once and then every period until a stop is requested.
void keep_awake_thread(manager::ShellHandle& app, std::stop_token stop,
                       std::chrono::milliseconds period = keep_awake_period);

std::jthread start_keep_awake(manager::ShellHandle& app);

} // namespace velmor::services
