#pragma once

#include "app/native/manager/shell_handle.hpp"
#include "platform/local_socket.hpp"

#include <stop_token>

namespace velmor::services {

// Serves one connection: each request line gets its reply before the next line is read.
// Ends at the end of input, on a read or write failure, after a line that is not UTF-8
// (unanswered) or one that is too long (answered as invalid), or on a stop request. A line
// holding more JSON values than one request may cost is answered as invalid unread.
void serve_pipe_connection(manager::ShellHandle& shell, const platform::LocalStream& stream,
                           std::stop_token stop);

} // namespace velmor::services
