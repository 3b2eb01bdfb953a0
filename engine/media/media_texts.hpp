#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/shared/error.hpp"

namespace velmor::engine {

// A media answer that went silent for longer than the stall time-out.
inline constexpr const char* stalled_text = "توقف الاتصال";

// A request error of a media fetch as the user reads it: a stall in its own words,
// every other failure in the client's.
EngineError media_request_error(RequestError failure);

} // namespace velmor::engine
