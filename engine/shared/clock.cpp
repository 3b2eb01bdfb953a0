/*
 * Backs the clock interface with the standard steady clock and thread sleep, through one shared
 * instance.
 */
#include "engine/shared/clock.hpp"

#include <thread>

namespace velmor::engine {
namespace {

class SystemSteadyClock final : public SteadyClock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void sleep_until(time_point deadline) const override {
        std::this_thread::sleep_until(deadline);
    }
};

} // namespace

const SteadyClock& system_steady_clock() {
    // Built once on first use, even when several threads arrive together.
    static const SystemSteadyClock clock;
    return clock;
}

} // namespace velmor::engine
