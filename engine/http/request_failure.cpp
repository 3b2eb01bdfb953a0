/*
 * Turns a failed request into one error, swapping a stall's own error for a fixed text.
 */
#include "engine/http/request_failure.hpp"

#include "engine/http/http_texts.hpp"

#include <string>
#include <utility>

namespace velmor::engine {

EngineError failure_error(RequestError failure) {
    if (failure.kind == RequestFailure::stalled) {
        return EngineError::message(std::string(http_text::stalled_message));
    }
    return std::move(failure.error);
}

} // namespace velmor::engine
