#pragma once

#include "app/native/manager/item.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmor::manager {

// Builds downloads.json's text, reusing each item's text from the last build while the
// item is unchanged, so a save of a long list serialises only what changed. Not for use by
// two threads at once.
class ListText {
  public:
    // The same text as `serialize_item_list` of `items`.
    std::expected<std::string, std::string> build(const std::vector<Item>& items);

  private:
    struct Entry {
        Item item;
        std::string text;
        // The build that last met the item.
        std::uint64_t met = 0;
    };
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t builds_ = 0;
};

} // namespace velmor::manager
