#pragma once

#include "app/native/manager/shell_handle.hpp"
#include "app/native/services/pipe/pipe_lines.hpp"
#include "platform/local_socket.hpp"

#include <chrono>
#include <stop_token>

namespace velmor::services {

// Serves one connection: each request line gets its reply before the next line is read.
// Ends at the end of input, on a read or write failure, after a line that is not UTF-8
// (unanswered) or one that is too long (answered as invalid), when a line or the taking of
// a reply lasts longer than `time_limit`, or on a stop request. A line holding more JSON
// values than one request may cost is answered as invalid unread. After a large line the
// memory it took goes back to the system.
void serve_pipe_connection(manager::ShellHandle& shell, const platform::LocalStream& stream,
                           std::stop_token stop,
                           std::chrono::milliseconds time_limit = line_time_limit);

} // namespace velmor::services
