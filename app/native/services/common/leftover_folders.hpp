#pragma once

#include <filesystem>
#include <string_view>

namespace velmor::services {

// Deletes, with everything in them, the entries of `folder` whose names begin with
// `prefix`: the work folders that an interrupted run left. Failures are ignored.
void remove_leftovers_in(const std::filesystem::path& folder, std::string_view prefix);

} // namespace velmor::services
