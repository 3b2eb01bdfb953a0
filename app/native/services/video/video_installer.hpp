#pragma once

#include "app/native/services/common/service_settings.hpp"

#include <expected>
#include <string>

namespace velmor::manager {
class ShellHandle;
}

namespace velmor::services {

// Downloads the release's tools archive, checks its SHA-256, unpacks it into the tools
// folder and points VELMOR_FFMPEG_DIR at it, reporting `video-setup` progress; the text of
// the failure.
std::expected<void, std::string> install_video_tools(manager::ShellHandle& app,
                                                     const ServiceSettings& settings);

// Deletes the work folders that interrupted installations left in the tools folder; run at
// start, before any installation can begin.
void clean_video_leftovers(manager::ShellHandle& app);

} // namespace velmor::services
