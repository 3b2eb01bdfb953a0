#pragma once

#include "platform/local_socket.hpp"

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <utility>

namespace velmor::services {

// A request line longer than this is not held; its connection is answered and closed.
inline constexpr std::size_t max_request_line = 16 * 1024 * 1024;
// A line at least this long leaves much freed memory behind once served.
inline constexpr std::size_t large_request_line = 1024 * 1024;
inline constexpr std::size_t pipe_read_buffer_size = 8192;
// A connection that sends no complete line within this long after being asked for the next
// one is closed, so that idle clients cannot hold the service's connections.
inline constexpr std::chrono::milliseconds line_time_limit{10'000};

// What reading the next line of a connection gave.
struct LineRead {
    enum class Kind { line, end, too_long, failed }; // failed: also no line in time
    Kind kind = Kind::end;
    std::string text; // the line without its line feed and a carriage return before it
};

// Splits a connection's input into lines; text that ends the input without a line feed is
// a line too. Each line must be complete within `time_limit` of asking for it.
class PipeLineReader {
  public:
    PipeLineReader(const platform::LocalStream& stream, std::stop_token stop,
                   std::chrono::milliseconds time_limit = line_time_limit)
        : stream_(stream), stop_(std::move(stop)), time_limit_(time_limit) {}

    LineRead next();

  private:
    LineRead take_line(std::size_t line_feed);
    LineRead too_long(); // lets go of what was held

    const platform::LocalStream& stream_;
    std::stop_token stop_;
    std::chrono::milliseconds time_limit_;
    std::string pending_;
    std::size_t scanned_ = 0; // bytes of `pending_` known to hold no line feed
};

} // namespace velmor::services
