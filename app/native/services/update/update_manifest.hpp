#pragma once

#include "app/native/services/update/semantic_version.hpp"

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velmor::services {

// A package on offer: where it lies and its minisign signature.
struct UpdatePackage {
    std::string url;
    std::string signature;
};

// What an update manifest says, its package still to be chosen for a platform.
struct UpdateManifest {
    SemanticVersion version;
    std::optional<std::string> notes;
    // Set when the manifest names one package for every platform.
    std::optional<UpdatePackage> package;
    // The "platforms" object, when the manifest has one.
    std::optional<nlohmann::json> platforms;
};

// Reads a manifest: "version" (or "name", leading "v"s ignored), "notes", then either
// "platforms" or "url" and "signature".
std::expected<UpdateManifest, std::string> read_update_manifest(const nlohmann::json& document);

// The package for the first of `platform_keys` that the manifest names.
std::expected<UpdatePackage, std::string>
choose_package(const UpdateManifest& manifest, const std::vector<std::string>& platform_keys);

} // namespace velmor::services
