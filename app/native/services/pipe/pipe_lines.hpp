#pragma once

#include "platform/local_socket.hpp"

#include <cstddef>
#include <stop_token>
#include <string>
#include <utility>

namespace velmor::services {

// A request line longer than this is not held; its connection is answered and closed.
inline constexpr std::size_t max_request_line = 16 * 1024 * 1024;
inline constexpr std::size_t pipe_read_buffer_size = 8192;

// What reading the next line of a connection gave.
struct LineRead {
    enum class Kind { line, end, too_long, failed };
    Kind kind = Kind::end;
    std::string text; // the line without its line feed and a carriage return before it
};

// Splits a connection's input into lines; text that ends the input without a line feed is
// a line too.
class PipeLineReader {
  public:
    PipeLineReader(const platform::LocalStream& stream, std::stop_token stop)
        : stream_(stream), stop_(std::move(stop)) {}

    LineRead next();

  private:
    LineRead take_line(std::size_t line_feed);

    const platform::LocalStream& stream_;
    std::stop_token stop_;
    std::string pending_;
    std::size_t scanned_ = 0; // bytes of `pending_` known to hold no line feed
};

} // namespace velmor::services
