/*
 * Turns a text into a quoted JSON string and emits it; invalid UTF-8 becomes replacement
 * characters, where `dump` would throw by default.
 */
#include "app/native/services/common/page_events.hpp"

#include "app/native/manager/shell_handle.hpp"

#include <nlohmann/json.hpp>

namespace velmor::services {

void emit_text(manager::ShellHandle& app, std::string_view event, std::string_view text) {
    const nlohmann::json payload(text);
    app.emit(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace velmor::services
