#pragma once

#include "platform/file.hpp"
#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>

namespace velmor::engine {

// Creates the target's ".part" for writing from scratch. A name just picked as free must
// still be free: its ".part" is then created only when nothing has that name. Otherwise
// an existing ".part" is truncated.
std::expected<platform::File, platform::OsError>
create_part_file(const std::filesystem::path& target, bool picked_name);

} // namespace velmor::engine
