#pragma once

#include "engine/shared/error.hpp"
#include "engine/shared/records.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

// Checks request header pairs in order and keeps one value per lower-cased name, a later
// pair replacing an earlier one. Fails with "invalid HTTP header name" or "failed to
// parse header value".
std::expected<HeaderList, EngineError> build_header_map(const HeaderList& pairs);

// `base` with each pair of `over` replacing the one of the same name (any letter case),
// or added at the end. Names of `over` are lower-cased.
HeaderList merge_headers(HeaderList base, const HeaderList& over);

// The value of the first pair named `name`, in any letter case.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

} // namespace velmor::engine
