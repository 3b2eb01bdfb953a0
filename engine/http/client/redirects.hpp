#pragma once

#include "engine/shared/records.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

inline constexpr int max_redirects = 10;

// The redirect statuses whose Location is followed: 301, 302, 303, 307 and 308. Any other
// answer, a 300 or 304 with a Location included, is final.
bool is_followed_redirect(int status);

// The headers of the request that follows a redirect from `from` to `to`: the same, less
// the credentials (authorization, cookie, proxy-authorization, www-authenticate) when the
// host or the port changes.
HeaderList headers_after_redirect(const HeaderList& headers, std::string_view from,
                                  std::string_view to);

} // namespace velmor::engine
