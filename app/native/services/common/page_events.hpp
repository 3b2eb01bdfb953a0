#pragma once

#include <string_view>

namespace velmor::manager {
class ShellHandle;
}

namespace velmor::services {

// Broadcasts `event` with one JSON string as its payload.
void emit_text(manager::ShellHandle& app, std::string_view event, std::string_view text);

inline void emit_notice(manager::ShellHandle& app, std::string_view text) {
    emit_text(app, "notice", text);
}

} // namespace velmor::services
