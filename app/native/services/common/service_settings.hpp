#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmor::services {

// The video tools source: a release on a code host and the archive taken from it.
struct VideoSource {
    std::string release_url;
    std::string download_prefix;
    std::string asset_name;
    // The addresses written into SOURCE.txt.
    std::string ffmpeg_site;
    std::string project_page;
    std::string ffmpeg_source;
};

struct UpdateSource {
    std::string endpoint;
    // Base64 of the minisign public-key file.
    std::string public_key;
    // The installer kind, as the manifest's platform keys name it.
    std::string bundle_type;
    // The folder that an update replaces; the running program's folder when empty.
    std::filesystem::path program_folder;
    // The program's file, which every package must hold at its top.
    std::string program_file;
};

// Time limits of the services; tests shorten them.
struct ServiceTimings {
    std::chrono::milliseconds feed_total{6'000};
    std::chrono::milliseconds update_request{30'000};
    std::chrono::milliseconds update_settle{1'500};
    std::chrono::milliseconds video_connect{15'000};
    std::chrono::milliseconds video_head{60'000};
    std::chrono::milliseconds video_stall{30'000};
    std::chrono::milliseconds video_progress_gap{250};
};

struct ServiceSettings {
    std::string version;
    std::string user_agent;
    std::string feed_url;
    // The only addresses that open_link hands to the browser.
    std::vector<std::string> link_prefixes;
    VideoSource video;
    UpdateSource update;
    ServiceTimings timings;
    // A certificate authority file trusted instead of the system's; set by tests only.
    std::optional<std::filesystem::path> trusted_ca_file;
};

// The settings compiled into this build.
ServiceSettings built_in_settings();

} // namespace velmor::services
