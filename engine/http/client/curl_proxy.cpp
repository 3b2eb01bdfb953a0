/*
 * Decides whether a request has to be given a proxy from the environment explicitly. It returns
 * one only for an http address with REQUEST_METHOD and http_proxy both unset and HTTP_PROXY not
 * empty.
 */
#include "engine/http/client/curl_proxy.hpp"

#include "platform/environment.hpp"

#include <algorithm>

namespace velmor::engine {
namespace {

bool is_plain_http(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    return url.size() >= scheme.size() &&
           std::ranges::equal(url.substr(0, scheme.size()), scheme, [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

} // namespace

std::optional<std::string> capital_http_proxy(std::string_view url) {
    if (!is_plain_http(url) || platform::environment_variable("REQUEST_METHOD") ||
        platform::environment_variable("http_proxy")) {
        return std::nullopt;
    }
    auto proxy = platform::environment_variable("HTTP_PROXY");
    if (proxy && proxy->empty()) {
        return std::nullopt;
    }
    return proxy;
}

} // namespace velmor::engine
