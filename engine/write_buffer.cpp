/*
 * Collects small chunks in memory and passes them to the sink in larger blocks; bytes still
 * buffered at the end reach it only through a call to flush().
 */
#include "engine/write_buffer.hpp"

#include <utility>

namespace velmor::engine {

WriteBuffer::WriteBuffer(Sink sink) : sink_(std::move(sink)) {
    buffer_.reserve(capacity);
}

std::expected<void, EngineError> WriteBuffer::add(std::string_view data) {
    // The buffer never grows past capacity, so this subtraction cannot wrap.
    if (data.size() > capacity - buffer_.size()) {
        if (auto flushed = flush(); !flushed) {
            // Here `data` has been neither buffered nor written.
            return flushed;
        }
        if (data.size() >= capacity) {
            return sink_(data);
        }
    }
    buffer_.append(data);
    return {};
}

std::expected<void, EngineError> WriteBuffer::flush() {
    if (buffer_.empty()) {
        return {};
    }
    auto written = sink_(buffer_);
    buffer_.clear();
    return written;
}

} // namespace velmor::engine
