#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::manager {

// Where a download stands. The order matters: downloading and queued are the two values
// below scheduled.
enum class Status : std::uint8_t { downloading, queued, scheduled, paused, done, error };

std::string_view serialize_status(Status status);
// Matches a name exactly (case and spacing included).
std::optional<Status> status_from_str(std::string_view name);

} // namespace velmor::manager
