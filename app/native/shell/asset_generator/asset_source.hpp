#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace velmor::shell {

// The C++ source of an asset table: every regular file under `folder` (none when the folder
// is missing) keyed by "/" and its relative path, stored as one Brotli stream, sorted by
// key; and the script hash of "/app.js" when there is one. The source defines
// `const AssetData& velmor::shell::<function_name>()`.
std::expected<std::string, std::string> generate_asset_source(const std::filesystem::path& folder,
                                                              const std::string& function_name);

} // namespace velmor::shell
