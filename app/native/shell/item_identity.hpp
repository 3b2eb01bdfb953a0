#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::shell {

struct ItemIdentity {
    std::uint64_t id = 0;
    std::string status;
};

// The id and status of an item's JSON text, read without building the whole item: the
// reading stops as soon as both top-level keys are known. Nothing when the text is not an
// object holding an unsigned "id" and a string "status".
std::optional<ItemIdentity> read_item_identity(std::string_view text);

} // namespace velmor::shell
