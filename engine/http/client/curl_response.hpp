#pragma once

#include "engine/http/client/connection_pool.hpp"
#include "engine/http/client/http_client.hpp"

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace velmor::engine {

// Sends a GET with exactly `headers` through a session of `pool` and waits for the head
// of the final answer.
std::expected<std::unique_ptr<HttpResponse>, RequestError>
send_request(std::shared_ptr<ConnectionPool> pool, const std::string& url,
             const HeaderList& headers, std::chrono::nanoseconds head_timeout,
             const StopFlag& stop);

} // namespace velmor::engine
