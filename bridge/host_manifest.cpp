/*
 * Builds the manifest that tells a browser which program to start as the native messaging host and
 * which extensions may talk to it.
 */
#include "bridge/host_manifest.hpp"

#include "bridge/extension_ids.hpp"
#include "bridge/host_paths.hpp"
#include "bridge/json_text.hpp"

namespace velmor::bridge {

std::vector<std::string> extension_origins(std::span<const std::string_view> ids) {
    std::vector<std::string> origins;
    origins.reserve(ids.size());
    for (const std::string_view id : ids) {
        // The slash at the end belongs to the form that the browser expects for an allowed origin.
        origins.push_back("chrome-extension://" + std::string(id) + "/");
    }
    return origins;
}

std::string host_manifest_text(const std::filesystem::path& executable) {
    const Json manifest{
        {"allowed_origins", extension_origins(extension_ids)},
        {"description", "Velmor bridge"},
        {"name", host_name},
        {"path", executable.string()},
        {"type", "stdio"},
    };
    // `replace` keeps `dump` from throwing on a path that is not UTF-8.
    return manifest.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace velmor::bridge
