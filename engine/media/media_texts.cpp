/*
 * Gives a stalled request one fixed message and passes other errors on unchanged.
 */
#include "engine/media/media_texts.hpp"

namespace velmor::engine {

EngineError media_request_error(RequestError failure) {
    if (failure.kind == RequestFailure::stalled) {
        return EngineError::message(stalled_text);
    }
    return std::move(failure.error);
}

} // namespace velmor::engine
