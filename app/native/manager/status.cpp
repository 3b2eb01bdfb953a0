/*
 * Translates between a status and its lowercase name, using the enum value as an index into one
 * table.
 */
#include "app/native/manager/status.hpp"

#include <array>

namespace velmor::manager {
namespace {

// Must follow the enumerators of Status in order, since both directions rely on position: index 3
// is paused.
constexpr std::array<std::string_view, 6> status_names = {"downloading", "queued", "scheduled",
                                                          "paused",      "done",   "error"};

} // namespace

std::string_view serialize_status(Status status) {
    return status_names[static_cast<std::size_t>(status)];
}

std::optional<Status> status_from_str(std::string_view name) {
    for (std::size_t index = 0; index < status_names.size(); ++index) {
        if (status_names[index] == name) {
            return static_cast<Status>(index);
        }
    }
    return std::nullopt;
}

} // namespace velmor::manager
