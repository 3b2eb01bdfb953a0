#pragma once

#include <filesystem>

namespace velmor::manager {

// Deletes what a download leaves beside its final file: the ".part" data, the ".vlm"
// resume state and the ".parts" work folder of a media download. Failures are ignored;
// the final file itself stays.
void delete_partial_files(const std::filesystem::path& path);

} // namespace velmor::manager
