#pragma once

#include "app/native/services/common/service_settings.hpp"
#include "app/native/services/common/web_fetch.hpp"
#include "app/native/services/update/semantic_version.hpp"
#include "app/native/services/update/update_manifest.hpp"

#include <expected>
#include <optional>
#include <string>

namespace velmor::services {

inline constexpr std::string_view insecure_endpoint_text =
    "The configured updater endpoint must use a secure protocol like `https`.";

inline constexpr std::string_view no_update_key_text =
    "هذه النسخة من Velmor بُنيت بلا مفتاح توقيع التحديثات، فلا تفحص التحديثات ولا تثبّتها";

inline constexpr std::string_view bad_update_key_text =
    "مفتاح توقيع التحديثات الذي بُنيت به هذه النسخة من Velmor غير صالح، فلا تفحص التحديثات ولا "
    "تثبّتها";

// A newer version and the package that carries it.
struct UpdateOffer {
    SemanticVersion version;
    std::optional<std::string> notes;
    UpdatePackage package;
};

// The self-update facility, set up for one operation.
struct Updater {
    std::string endpoint;
    SemanticVersion current;
    std::string public_key;
    std::string bundle_type;
    WebOptions web;
};

// Builds the updater from the settings, the endpoint replaced by VELMOR_UPDATE_URL when
// that is set; the display text of what stops it, a build without a valid signing key first.
std::expected<Updater, std::string> make_updater(const ServiceSettings& settings,
                                                 const std::string& current_version);

// Asks the endpoint for its manifest: a newer version, none (nothing), or the display text
// of the failure.
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const Updater& updater);

} // namespace velmor::services
