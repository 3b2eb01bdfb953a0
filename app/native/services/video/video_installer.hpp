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

} // namespace velmor::services
