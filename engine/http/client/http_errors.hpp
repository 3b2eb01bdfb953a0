#pragma once

#include "engine/shared/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine {

// The HTTP client's error texts, each followed by its causes.

// "error sending request for url (…)"
EngineError request_error(std::string_view url, std::vector<std::string> causes);
// "error following redirect for url (…)"
EngineError redirect_error(std::string_view url, std::vector<std::string> causes);
// "request or response body error for url (…)"
EngineError body_error(std::string_view url, std::vector<std::string> causes);
// "HTTP status client error (404 Not Found) for url (…)" for 4xx, the server error for 5xx,
// nothing for other codes.
std::optional<EngineError> status_error(int status, std::string_view url);

} // namespace velmor::engine
