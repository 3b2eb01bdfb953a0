/*
 * Walks a JSON value with its own stack of nodes and depths, so that deep nesting uses heap memory
 * instead of call stack.
 */
#include "app/native/manager/json_depth.hpp"

#include <utility>
#include <vector>

namespace velmor::manager {

bool nests_deeper_than(const nlohmann::json& value, std::size_t limit) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) {
            continue;
        }
        // With a limit of 2, [[1]] passes since the number adds no level, while [[[]]] is refused
        // at depth 3.
        if (depth > limit) {
            return true;
        }
        for (const auto& child : *node) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return false;
}

} // namespace velmor::manager
