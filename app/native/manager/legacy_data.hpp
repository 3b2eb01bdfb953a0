#pragma once

#include <filesystem>

namespace velmor::manager {

// Copies downloads.json and prefs.json from the legacy folder beside `data_folder` while
// the data folder has no downloads.json; a prefs.json already there is kept. Failures are
// ignored; the legacy folder stays as it is.
void migrate_legacy_data(const std::filesystem::path& data_folder);

} // namespace velmor::manager
