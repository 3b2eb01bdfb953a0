#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/shared/error.hpp"

namespace velmor::engine {

// The error of a request or body read that failed; a stall reads as "no data".
EngineError failure_error(RequestError failure);

} // namespace velmor::engine
