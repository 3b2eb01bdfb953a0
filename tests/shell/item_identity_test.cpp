/*
 * Checks the reader that picks the id and status out of an item's JSON text: it looks at top-level
 * members only, and gives nothing when either is absent or of the wrong type.
 */
#include "app/native/shell/item_identity.hpp"

#include <gtest/gtest.h>
#include <string>

namespace velmor::shell {
namespace {

TEST(ItemIdentity, ReadsTheTopLevelIdAndStatusOnly) {
    // The nested id 1 and status "x" come before the real status, so a reader that ignored depth
    // would pick up "x".
    const auto identity = read_item_identity(
        R"({"id":7,"url":"u","headers":{"id":1,"status":"x"},"pieces":[[1,2]],"status":"downloading"})");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->id, 7u);
    EXPECT_EQ(identity->status, "downloading");
}

TEST(ItemIdentity, StopsOnceBothAreKnown) {
    // The text breaks off after "done":, so this can only succeed if reading ends at the status.
    const auto identity = read_item_identity(R"({"id":3,"status":"paused","done":)");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->id, 3u);
}

TEST(ItemIdentity, RefusesTextsWithoutAReadableIdAndStatus) {
    for (const std::string text : {
             "x",
             "[1]",
             "7",
             R"({"id":1})",
             R"({"status":"done"})",
             R"({"id":-1,"status":"done"})",
             R"({"id":"1","status":"done"})",
             R"({"id":1,"status":2})",
             R"({"id":[1],"status":"done"})",
             R"({"id":1,"status":{"a":"done"}})",
             R"({"nested":{"id":1,"status":"done"}})",
             R"({"id":1,"stat)",
         }) {
        EXPECT_FALSE(read_item_identity(text)) << text;
    }
}

} // namespace
} // namespace velmor::shell
