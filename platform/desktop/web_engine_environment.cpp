#include "platform/desktop/web_engine_environment.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace velmor::platform::desktop {
namespace {

// A render node is what the DMA-BUF renderer draws with; without one it falls back to a
// software path that starts seconds slower and holds more memory than the plain one.
bool has_render_node() {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", failed)) {
        if (entry.path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return false;
}

} // namespace

void choose_web_engine_environment() {
    if (!has_render_node()) {
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    }
}

} // namespace velmor::platform::desktop
