#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::services {

// The components of an archive entry's name ("/" and "\" both separate; empty and "."
// components dropped), or nothing when the name holds a NUL, starts at a root or a drive,
// or climbs above its starting folder through "..".
std::optional<std::vector<std::string>> enclosed_components(std::string_view name);

} // namespace velmor::services
