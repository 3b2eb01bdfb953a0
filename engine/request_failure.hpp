#pragma once

#include "engine/error.hpp"
#include "engine/http_client.hpp"

namespace velmor::engine {

// The error of a request or body read that failed; a stall reads as "no data".
EngineError failure_error(RequestError failure);

} // namespace velmor::engine
