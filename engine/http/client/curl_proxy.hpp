#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

// The proxy of an http address that libcurl leaves out of its own look at the environment:
// HTTP_PROXY in capitals, which counts like http_proxy unless REQUEST_METHOD is set (a web
// server running a program sets HTTP_PROXY from a request's Proxy header). Nothing when
// libcurl's own choice stands.
std::optional<std::string> capital_http_proxy(std::string_view url);

} // namespace velmor::engine
