#pragma once

#include <chrono>
#include <string_view>
#include <vector>

namespace velmor::testing {

// The ids of the running processes one of whose arguments contains `text`.
std::vector<int> processes_with_argument(std::string_view text);

// Waits until a process with such an argument runs; false when none came within `limit`.
bool wait_for_process_with_argument(std::string_view text,
                                    std::chrono::milliseconds limit = std::chrono::minutes(1));

} // namespace velmor::testing
