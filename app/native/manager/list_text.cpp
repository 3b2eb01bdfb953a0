/*
 * Joins the texts of all items into one array, taking each from a cache keyed by item id. An entry
 * holds a copy of the item as it was serialised, and comparing that copy with the current item
 * decides whether the text can be reused. Each build stamps the entries it meets, and the closing
 * sweep drops those with an older stamp.
 */
#include "app/native/manager/list_text.hpp"

#include "app/native/manager/json_text.hpp"

namespace velmor::manager {
namespace {

// An item as an element of the pretty array: its object indented one level deeper.
std::expected<std::string, std::string> element_text(const Item& item) {
    auto text = pretty_text(item_to_json(item));
    if (!text) {
        return text;
    }
    std::string indented = "  ";
    // The extra eighth is only an estimate of the added indentation; the string still grows if it
    // falls short.
    indented.reserve(text->size() + text->size() / 8);
    for (const char character : *text) {
        indented += character;
        if (character == '\n') {
            indented += "  ";
        }
    }
    return indented;
}

} // namespace

std::expected<std::string, std::string> ListText::build(const std::vector<Item>& items) {
    if (items.empty()) {
        // An empty array is printed without a line break, and no item is left to need a cached
        // text.
        entries_.clear();
        return "[]";
    }
    ++builds_;
    std::string text = "[\n";
    for (const auto& item : items) {
        auto found = entries_.find(item.id);
        if (found == entries_.end() || !(found->second.item == item)) {
            auto element = element_text(item);
            if (!element) {
                // Leaving here skips the sweep, so entries of removed items stay until a later
                // build completes.
                return element;
            }
            found = entries_.insert_or_assign(item.id, Entry{clone_item(item), std::move(*element)})
                        .first;
        }
        found->second.met = builds_;
        text += found->second.text;
        text += ",\n";
    }
    // Removes the ",\n" after the last element; the list is not empty here, so those two
    // characters are there.
    text.resize(text.size() - 2);
    text += "\n]";
    std::erase_if(entries_, [this](const auto& entry) { return entry.second.met != builds_; });
    return text;
}

} // namespace velmor::manager
