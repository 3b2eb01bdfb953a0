/*
 * Builds the error chains for failed requests, redirects, bodies and statuses: the first text
 * names the address, and the causes follow in the order given.
 */
#include "engine/http/client/http_errors.hpp"

#include "engine/http/client/http_status.hpp"

#include <fmt/format.h>

namespace velmor::engine {
namespace {

EngineError with_url(std::string_view text, std::string_view url, std::vector<std::string> causes) {
    // The headline goes in front of the causes: {"timed out"} becomes {"error sending request for
    // url (…)", "timed out"}.
    causes.insert(causes.begin(), fmt::format("{} for url ({})", text, url));
    return EngineError::chain(std::move(causes));
}

} // namespace

EngineError request_error(std::string_view url, std::vector<std::string> causes) {
    return with_url("error sending request", url, std::move(causes));
}

EngineError redirect_error(std::string_view url, std::vector<std::string> causes) {
    return with_url("error following redirect", url, std::move(causes));
}

EngineError body_error(std::string_view url, std::vector<std::string> causes) {
    return with_url("request or response body error", url, std::move(causes));
}

std::optional<EngineError> status_error(int status, std::string_view url) {
    // The bounds are inclusive: 399 and 600 give nothing, 400 to 499 blame the client and 500 to
    // 599 the server.
    if (status < 400 || status > 599) {
        return std::nullopt;
    }
    const auto kind = status < 500 ? "client" : "server";
    const auto text = fmt::format("HTTP status {} error ({})", kind, status_with_reason(status));
    return with_url(text, url, {});
}

} // namespace velmor::engine
