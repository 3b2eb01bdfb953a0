#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::bridge {

// "chrome-extension://<id>/" for each identifier, in the same order.
std::vector<std::string> extension_origins(std::span<const std::string_view> ids);

// `HostManifest` for the bridge at `executable` (valid UTF-8), in its file form: two
// spaces per level, keys in ascending order, no line feed after the closing brace.
std::string host_manifest_text(const std::filesystem::path& executable);

} // namespace velmor::bridge
