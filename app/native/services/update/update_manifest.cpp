/*
 * Turns a parsed JSON manifest into a version, notes and a package, in two stages. Reading checks
 * the shape and keeps either one package for everyone or the raw "platforms" object; choosing then
 * settles on a package for the caller's platform keys. Entries under "platforms" are examined only
 * when chosen, so a malformed entry for another platform does no harm. Errors are returned as
 * text.
 */
#include "app/native/services/update/update_manifest.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velmor::services {
namespace {

constexpr std::string_view url_missing = "the `url` field was not set on the updater response";
constexpr std::string_view signature_missing =
    "the `signature` field was not set on the updater response";

std::string invalid(std::string_view reason) {
    return fmt::format("the update manifest is not valid: {}", reason);
}

// Treats a key that is absent and one that is null alike. The pointer leads into `object` and is
// good only while that lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Gives one of three results: the text, nothing for an absent or null key, or an error for a value
// of another type.
std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& object,
                                                                     const char* key) {
    const auto* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        return std::unexpected(invalid(fmt::format("`{}` is not text", key)));
    }
    return value->get<std::string>();
}

// Both types are checked before either absence is reported: with no "url" and a numeric
// "signature", the error is about the signature's type.
std::expected<UpdatePackage, std::string> read_package(const nlohmann::json& object) {
    auto url = optional_text(object, "url");
    if (!url) {
        return std::unexpected(url.error());
    }
    auto signature = optional_text(object, "signature");
    if (!signature) {
        return std::unexpected(signature.error());
    }
    if (!*url) {
        return std::unexpected(std::string(url_missing));
    }
    if (!*signature) {
        return std::unexpected(std::string(signature_missing));
    }
    return UpdatePackage{std::move(**url), std::move(**signature)};
}

std::expected<SemanticVersion, std::string> read_version(const nlohmann::json& document) {
    // "name" is consulted only when "version" is absent or null. A "version" of the wrong type,
    // such as 5, is an error even if "name" is good.
    auto text = optional_text(document, "version");
    if (text && !*text) {
        text = optional_text(document, "name");
    }
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!*text) {
        return std::unexpected(invalid("missing field `version`"));
    }
    // A view into `text`, which must stay alive and unchanged until the parse is done. "vv1.2.3"
    // is parsed as "1.2.3", while a capital "V" is left in place; the error quotes the text as it
    // was received.
    std::string_view version = **text;
    while (version.starts_with('v')) {
        version.remove_prefix(1);
    }
    auto parsed = SemanticVersion::parse(version);
    if (!parsed) {
        return std::unexpected(invalid(fmt::format("`{}` is not a semantic version", **text)));
    }
    return *parsed;
}

} // namespace

std::expected<UpdateManifest, std::string> read_update_manifest(const nlohmann::json& document) {
    if (!document.is_object()) {
        return std::unexpected(invalid("it is not an object"));
    }
    auto version = read_version(document);
    if (!version) {
        return std::unexpected(version.error());
    }
    auto notes = optional_text(document, "notes");
    if (!notes) {
        return std::unexpected(notes.error());
    }
    // Exactly one of the last two members is filled before a successful return, and choose_package
    // relies on that.
    UpdateManifest manifest{std::move(*version), std::move(*notes), std::nullopt, std::nullopt};
    // "platforms" takes precedence: when it is present, a top-level "url" and "signature" are not
    // even read.
    if (const auto* platforms = member(document, "platforms")) {
        if (!platforms->is_object()) {
            return std::unexpected(invalid("`platforms` is not an object"));
        }
        manifest.platforms = *platforms;
        return manifest;
    }
    auto package = read_package(document);
    if (!package) {
        return std::unexpected(package.error());
    }
    manifest.package = std::move(*package);
    return manifest;
}

std::expected<UpdatePackage, std::string>
choose_package(const UpdateManifest& manifest, const std::vector<std::string>& platform_keys) {
    if (manifest.package) {
        return *manifest.package;
    }
    // Without a single package, `platforms` must be set, since it is dereferenced unchecked. The
    // order of the keys is the order of preference.
    for (const std::string& key : platform_keys) {
        const auto* entry = member(*manifest.platforms, key.c_str());
        if (entry == nullptr) {
            continue;
        }
        if (!entry->is_object()) {
            return std::unexpected(invalid(fmt::format("the `{}` platform is not an object", key)));
        }
        // The first entry found decides the result. If it lacks a field, its error is returned and
        // later keys are not tried.
        return read_package(*entry);
    }
    return std::unexpected(
        fmt::format("the update manifest offers no package for this platform (looked for {})",
                    fmt::join(platform_keys, ", ")));
}

} // namespace velmor::services
