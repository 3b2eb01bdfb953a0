#include "platform/desktop/web_engine_environment.hpp"

#include <cstdlib>
#include <system_error>

namespace velmor::platform::desktop {
namespace {

bool has_render_node(const std::filesystem::path& devices) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(devices, failed)) {
        if (entry.path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return false;
}

} // namespace

void choose_web_engine_environment(const std::filesystem::path& devices) {
    if (has_render_node(devices)) {
        return;
    }
    // A render node is what the DMA-BUF renderer draws with; without one it falls back to a
    // software path that starts seconds slower and holds more memory than the plain one.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    // Nothing then draws with GL in this process, but GDK would still open a software GL
    // screen through GLX at start, only to choose its visuals.
    setenv("GDK_GL", "disable", 0);
}

} // namespace velmor::platform::desktop
