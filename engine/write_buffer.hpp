#pragma once

#include "engine/error.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace velmor::engine {

// Gathers received chunks into blocks of 1 MiB, so that the file sees few large writes.
class WriteBuffer {
  public:
    using Sink = std::function<std::expected<void, EngineError>(std::string_view)>;
    static constexpr std::size_t capacity = 1024 * 1024;

    explicit WriteBuffer(Sink sink);

    // Copies `data` in, writing the buffer out first when it does not fit; data at least
    // as large as the whole buffer goes to the sink directly. Bytes keep their order.
    std::expected<void, EngineError> add(std::string_view data);
    // Writes out what is buffered; the buffer is empty afterwards even on failure.
    std::expected<void, EngineError> flush();

    std::size_t buffered() const { return buffer_.size(); }

  private:
    Sink sink_;
    std::string buffer_;
};

} // namespace velmor::engine
