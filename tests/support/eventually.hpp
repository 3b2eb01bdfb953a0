#pragma once

#include <chrono>
#include <thread>

namespace velmor::testing {

// Asks `done` every `every` until it holds; false when it still did not after `limit`.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit,
                std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

} // namespace velmor::testing
