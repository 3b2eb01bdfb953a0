#pragma once

#include "tests/support/route_table.hpp"
#include "tests/support/stop_signal.hpp"

#include <cstdint>

namespace velmor::testing {

// Answers the requests of one accepted socket until the peer closes it, a response ends
// it or `stop` is requested (the caller then shuts the socket down). Leaves the socket open.
void serve_connection(int socket, std::uint64_t connection, RouteTable& routes,
                      const StopSignal& stop);

} // namespace velmor::testing
