/*
 * Builds the settings from macros fixed at compile time. Those joined to neighbouring text must
 * expand to string literals, since the compiler does the joining. `timings` and `trusted_ca_file`
 * are left at their defaults.
 */
#include "app/native/services/common/service_settings.hpp"

namespace velmor::services {

ServiceSettings built_in_settings() {
    ServiceSettings settings;
    settings.version = VELMOR_VERSION;
    settings.user_agent = "Velmor/" VELMOR_VERSION;
    settings.feed_url = VELMOR_FEED_URL;
    // The slash after each host ends the host name, so a longer host that merely begins the same
    // way does not match. The application id is left open at its end, so every id with that
    // beginning matches.
    settings.link_prefixes = {
        "https://" VELMOR_MAKER_HOST "/",
        "https://" VELMOR_PLAY_HOST "/store/apps/details?id=" VELMOR_APP_ID_PREFIX,
        "https://" VELMOR_CHROME_STORE_HOST "/",
        "https://" VELMOR_EDGE_STORE_HOST "/",
    };
    settings.video = {
        .release_url = VELMOR_VIDEO_RELEASE_URL,
        .download_prefix = VELMOR_VIDEO_DOWNLOAD_PREFIX,
        .asset_name = VELMOR_VIDEO_ASSET,
        .ffmpeg_site = VELMOR_FFMPEG_SITE,
        .project_page = VELMOR_VIDEO_PROJECT_PAGE,
        .ffmpeg_source = VELMOR_FFMPEG_SOURCE,
    };
    settings.update = {
        .endpoint = VELMOR_UPDATE_ENDPOINT,
        .public_key = VELMOR_UPDATE_PUBKEY,
        .bundle_type = VELMOR_UPDATE_BUNDLE,
        .program_folder = {},
        .program_file = "velmor",
    };
    return settings;
}

} // namespace velmor::services
