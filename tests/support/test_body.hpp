#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmor::testing {

// A response body shared by every request that serves it.
using Body = std::shared_ptr<const std::string>;

Body make_body(std::string content);
// `size` pseudo-random bytes, the same for the same seed.
Body random_body(std::size_t size, std::uint64_t seed = 1);

} // namespace velmor::testing
