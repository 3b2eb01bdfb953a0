/*
 * Compares ListText, which may reuse text from earlier builds, with serialize_item_list, which
 * starts from nothing each time. One builder and one item vector live through all steps, so every
 * change is applied on top of the state the previous build left. A second test checks that a
 * failed build doesn't spoil the next one.
 */
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/list_text.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace velmor::manager {
namespace {

Item make_item(std::uint64_t id) {
    Item item;
    item.id = id;
    item.url = "http://h/" + std::to_string(id);
    item.dir = "/d";
    item.connections = 1;
    // The header step below edits headers[0], so each item needs one.
    item.headers = {{"Referer", "http://h/"}};
    return item;
}

// One text builder taken through a run of changes: after each, its text must be the one
// built from scratch, whatever it reused.
TEST(ListText, MatchesAFreshTextThroughChanges) {
    const struct {
        const char* name;
        std::function<void(std::vector<Item>&)> change;
    } steps[] = {
        {"empty", [](auto&) {}},
        {"one item", [](auto& items) { items.push_back(make_item(1)); }},
        {"three items",
         [](auto& items) {
             items.push_back(make_item(2));
             items.push_back(make_item(3));
         }},
        {"progress of the middle one",
         [](auto& items) {
             // Both fields change while the id stays, so text reused for this item by id alone
             // would be stale.
             items[1].done = 4096;
             items[1].segments = {{0, 4096, 8192}};
         }},
        {"status of the last one", [](auto& items) { items[2].status = Status::done; }},
        {"a header value", [](auto& items) { items[0].headers[0].second = "http://other/"; }},
        {"the first one removed", [](auto& items) { items.erase(items.begin()); }},
        {"order reversed", [](auto& items) { std::ranges::reverse(items); }},
        {"a removed id back with other fields",
         [](auto& items) {
             // Item 1 was removed a few steps earlier and returns with another URL; text kept from
             // its first life must not come back.
             auto back = make_item(1);
             back.url = "http://h/again";
             items.push_back(back);
         }},
        {"all removed", [](auto& items) { items.clear(); }},
        {"one again", [](auto& items) { items.push_back(make_item(2)); }},
    };
    // Kept outside the loop on purpose: a new builder per step would have nothing to reuse and the
    // test would prove little.
    ListText builder;
    std::vector<Item> items;
    for (const auto& step : steps) {
        step.change(items);
        EXPECT_EQ(builder.build(items).value(), serialize_item_list(items).value()) << step.name;
    }
}

TEST(ListText, AnItemThatCannotBeWrittenFailsTheListUntilItIsFixed) {
    ListText builder;
    std::vector<Item> items{make_item(1), make_item(2)};
    ASSERT_TRUE(builder.build(items));
    // 0xFE is never valid in UTF-8, so this item has no JSON text and the whole list fails, though
    // item 1 is fine.
    items[1].dir = "/d/\xfe";
    EXPECT_FALSE(builder.build(items));
    items[1].dir = "/d/fixed";
    // The same builder must recover once the item is fixed, with neither the failure nor the text
    // of the first build left over.
    EXPECT_EQ(builder.build(items).value(), serialize_item_list(items).value());
}

} // namespace
} // namespace velmor::manager
