#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor::shell {

// The C++ source of an asset table: every regular file under `folder` (none when the folder
// is missing) keyed by "/" and its relative path, and each of `extra_files` keyed by "/" and
// its name, stored as one Brotli stream, sorted by key; and the script hash of "/app.js"
// when there is one. Two files for one key fail. The source defines
// `const AssetData& velmor::shell::<function_name>()`.
std::expected<std::string, std::string>
generate_asset_source(const std::filesystem::path& folder,
                      const std::vector<std::filesystem::path>& extra_files,
                      const std::string& function_name);

} // namespace velmor::shell
