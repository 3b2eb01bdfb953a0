/*
 * Checks nests_deeper_than on small hand-written values, on both sides of max_json_depth, and on
 * 200,000 levels, where a recursive walk could exhaust the stack. The deep values come from
 * nested().
 */
#include "app/native/manager/json_depth.hpp"

#include <gtest/gtest.h>

namespace velmor::manager {
namespace {

using nlohmann::json;

// `levels` containers, alternating arrays and objects, built without recursion.
json nested(std::size_t levels) {
    // The innermost array is the first level, so nested(3) gives [{"k":[]}]; nested(0) still gives
    // one array.
    json value = json::array();
    for (std::size_t level = 1; level < levels; ++level) {
        json outer = level % 2 == 0 ? json::array() : json::object();
        if (outer.is_array()) {
            outer.push_back(std::move(value));
        } else {
            outer["k"] = std::move(value);
        }
        value = std::move(outer);
    }
    return value;
}

TEST(JsonDepth, CountsContainersOnlyAndWalksDeepValuesWithoutRecursion) {
    EXPECT_FALSE(nests_deeper_than(json(5), 0));
    EXPECT_FALSE(nests_deeper_than(json::object(), 1));
    EXPECT_TRUE(nests_deeper_than(json::object(), 0));
    EXPECT_FALSE(nests_deeper_than(json{{"a", {1, 2}}, {"b", "x"}}, 2));
    // Object, inner object and empty array make three containers, one over the limit.
    EXPECT_TRUE(nests_deeper_than(json{{"a", 1}, {"b", {{"c", json::array()}}}}, 2));
    EXPECT_FALSE(nests_deeper_than(nested(max_json_depth)));
    EXPECT_TRUE(nests_deeper_than(nested(max_json_depth + 1)));
    EXPECT_TRUE(nests_deeper_than(nested(200'000)));
}

} // namespace
} // namespace velmor::manager
