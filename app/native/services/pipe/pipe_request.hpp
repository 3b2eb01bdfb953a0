#pragma once

#include "app/native/manager/json_text.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "engine/shared/records.hpp"

#include <string>
#include <string_view>

namespace velmor::services {

// Answers one request line (without its line end): ping, show or add. Never fails; a
// refusal is a reply whose "ok" is false.
manager::JsonValue handle_bridge_request(manager::ShellHandle& shell, std::string_view line);

// The cookie, referer and user-agent entries of an add request's "headers" object (names
// compared ignoring ASCII case, values non-empty text), in the object's key order.
engine::HeaderList collect_browser_headers(const manager::JsonValue& headers);

// The reply for a line that is not one JSON value.
manager::JsonValue invalid_request_reply();

// A reply as it goes on the socket: compact JSON, keys in order, one line feed.
std::string reply_line(const manager::JsonValue& reply);

} // namespace velmor::services
