/*
 * Turns the settings into an Updater and asks the update endpoint whether anything newer than the
 * running version is on offer. make_updater checks the signing key, the endpoint and the version
 * in that order, so a setup error shows before anything is fetched. check_for_update then fills
 * the endpoint's placeholders, fetches the manifest, compares versions and picks the package for
 * this platform. What the two share travels in the Updater, which the check leaves unchanged. An
 * offer carries the package's address and signature; the package itself is not downloaded here.
 */
#include "app/native/services/update/updater.hpp"

#include "app/native/manager/json_text.hpp"
#include "app/native/services/update/minisign.hpp"
#include "engine/http/client/http_status.hpp"
#include "engine/http/client/url.hpp"
#include "engine/shared/utf8.hpp"
#include "platform/environment.hpp"

#include <fmt/format.h>

namespace velmor::services {
namespace {

constexpr std::string_view target_os = "linux";
constexpr std::string_view target_arch = "x86_64";

// The endpoint of VELMOR_UPDATE_URL, the built-in one when it is unset or not Unicode.
std::expected<std::string, std::string> chosen_endpoint(const ServiceSettings& settings) {
    const auto value = platform::environment_variable("VELMOR_UPDATE_URL");
    // Bytes that are not UTF-8 count as unset, but valid text that does not parse as a URL is an
    // error, so a mistyped address does not silently fall back to the built-in endpoint.
    if (!value || !engine::utf8::is_valid(*value)) {
        return settings.update.endpoint;
    }
    auto url = engine::Url::parse(*value);
    if (!url) {
        return std::unexpected(fmt::format("رابط تحديث غير صالح: {}", url.error().alternate()));
    }
    return url->text();
}

// `from` must not be empty, or the loop would find a match at each step and not end. The search
// resumes behind the inserted text, so a value that contains its own placeholder is not expanded
// again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Fills the placeholders, also where they are written percent-encoded.
std::string filled_endpoint(const Updater& updater) {
    std::string url = updater.endpoint;
    // Without a bundle type the address says "unknown", whereas platform_keys leaves that part
    // out.
    const std::pair<std::string_view, std::string> values[] = {
        {"current_version", updater.current.text()},
        {"target", std::string(target_os)},
        {"arch", std::string(target_arch)},
        {"bundle_type", updater.bundle_type.empty() ? "unknown" : updater.bundle_type},
    };
    for (const auto& [name, value] : values) {
        // fmt writes one brace for each doubled one, so for "target" the three patterns are
        // {{target}}, %7B%7Btarget%7D%7D and %7b%7btarget%7d%7d.
        replace_all(url, fmt::format("{{{{{}}}}}", name), value);
        replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
        replace_all(url, fmt::format("%7b%7b{}%7d%7d", name), value);
    }
    return url;
}

// The order matters, as choose_package takes the first key the manifest names: with bundle type
// "deb", "linux-x86_64-deb" wins over the general "linux-x86_64".
std::vector<std::string> platform_keys(const Updater& updater) {
    std::vector<std::string> keys;
    if (!updater.bundle_type.empty()) {
        keys.push_back(fmt::format("{}-{}-{}", target_os, target_arch, updater.bundle_type));
    }
    keys.push_back(fmt::format("{}-{}", target_os, target_arch));
    return keys;
}

} // namespace

std::expected<Updater, std::string> make_updater(const ServiceSettings& settings,
                                                 const std::string& current_version) {
    if (settings.update.public_key.empty()) {
        return std::unexpected(std::string(no_update_key_text));
    }
    if (!is_minisign_public_key(settings.update.public_key)) {
        return std::unexpected(std::string(bad_update_key_text));
    }
    auto endpoint = chosen_endpoint(settings);
    if (!endpoint) {
        return std::unexpected(std::move(endpoint.error()));
    }
    // Applies to the built-in endpoint too, which chosen_endpoint returns unparsed. The match is
    // case-sensitive.
    if (!endpoint->starts_with("https://")) {
        return std::unexpected(std::string(insecure_endpoint_text));
    }
    const auto current = SemanticVersion::parse(current_version);
    if (!current) {
        return std::unexpected(
            fmt::format("the running version `{}` is not a semantic version", current_version));
    }
    WebOptions web{
        .user_agent = settings.user_agent,
        .total_timeout = settings.timings.update_request,
        .https_only = true,
        .trusted_ca_file = settings.trusted_ca_file,
    };
    return Updater{std::move(*endpoint), *current, settings.update.public_key,
                   settings.update.bundle_type, std::move(web)};
}

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const Updater& updater) {
    WebOptions web = updater.web;
    web.accept = "application/json";
    const auto answer = fetch_whole(filled_endpoint(updater), web);
    if (!answer) {
        return std::unexpected(answer.error().text);
    }
    const int status = answer->head.status;
    // Must come before the range check: 204 lies within 200 to 299 but has no body, so it would
    // otherwise fail as invalid JSON.
    if (status == 204) {
        return std::nullopt;
    }
    if (status < 200 || status > 299) {
        return std::unexpected(fmt::format("the update endpoint answered with status: {}",
                                           engine::status_with_reason(status)));
    }
    const auto document = manager::parse_strict(answer->body);
    if (!document) {
        return std::unexpected(
            fmt::format("the update manifest is not valid: {}", document.error()));
    }
    auto manifest = read_update_manifest(*document);
    if (!manifest) {
        return std::unexpected(std::move(manifest.error()));
    }
    // An equal version is no update either. Comparing before choosing a package means that a
    // manifest without one for this platform is no error while the program is up to date.
    if (manifest->version <= updater.current) {
        return std::nullopt;
    }
    auto package = choose_package(*manifest, platform_keys(updater));
    if (!package) {
        return std::unexpected(std::move(package.error()));
    }
    return UpdateOffer{std::move(manifest->version), std::move(manifest->notes),
                       std::move(*package)};
}

} // namespace velmor::services
