#pragma once

#include "engine/shared/records.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::engine {

struct ResponseHead {
    int status = 0;
    HeaderList headers;
};

// The body length that the head announces exactly (Content-Length without a
// Transfer-Encoding).
std::optional<std::uint64_t> announced_length(const ResponseHead& head);

// Follows the heads of one request as their lines arrive (interim answers included) and
// tells when the head of the final answer is complete.
class HeadReader {
  public:
    // Takes one raw line, line end included. True when it ends the final answer's head.
    bool take_line(std::string_view line);

    const ResponseHead& head() const { return head_; }

  private:
    bool end_of_head();

    ResponseHead head_;
};

} // namespace velmor::engine
