/*
 * Builds and extends chains of error messages, each created with at least one link.
 */
#include "engine/shared/error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velmor::engine {

EngineError EngineError::message(std::string text) {
    return EngineError({std::move(text)});
}

EngineError EngineError::chain(std::vector<std::string> links) {
    // `plain` reads the front link without a check, so an empty list gets one empty text.
    if (links.empty()) {
        links.emplace_back();
    }
    return EngineError(std::move(links));
}

EngineError EngineError::os(const platform::OsError& error) {
    return message(error.text());
}

EngineError EngineError::context(std::string phrase) && {
    // The front is the outermost place: "save" put around "disk full" reads "save: disk full".
    links_.insert(links_.begin(), std::move(phrase));
    return std::move(*this);
}

std::string EngineError::alternate() const {
    return fmt::format("{}", fmt::join(links_, ": "));
}

} // namespace velmor::engine
