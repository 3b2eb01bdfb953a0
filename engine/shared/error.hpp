#pragma once

#include "platform/os_error.hpp"

#include <string>
#include <utility>
#include <vector>

namespace velmor::engine {

// The engine's failure value: a chain of messages, outermost first. The innermost
// links are the engine's own message or a lower layer's error with its causes.
class EngineError {
  public:
    // An error the engine words itself.
    static EngineError message(std::string text);
    // A lower layer's error: its own text first, then its causes.
    static EngineError chain(std::vector<std::string> links);
    static EngineError os(const platform::OsError& error);

    // Wraps the whole chain in a new outermost link.
    EngineError context(std::string phrase) &&;

    // The outermost link only.
    const std::string& plain() const { return links_.front(); }
    // Every link from the outermost inwards, joined by ": ".
    std::string alternate() const;
    const std::vector<std::string>& links() const { return links_; }

  private:
    explicit EngineError(std::vector<std::string> links) : links_(std::move(links)) {}
    std::vector<std::string> links_;
};

} // namespace velmor::engine
