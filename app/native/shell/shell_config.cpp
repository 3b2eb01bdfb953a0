#include "app/native/shell/shell_config.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velmor::shell {

std::string page_csp(const std::vector<std::string>& script_hashes) {
    // The hashes go to the script sources only: a hash among the style sources would turn
    // off the inline styles that the policy allows.
    std::string policy =
        fmt::format("default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: {}",
                    maker_origin);
    if (!script_hashes.empty()) {
        policy += fmt::format("; script-src 'self' {}", fmt::join(script_hashes, " "));
    }
    return policy;
}

} // namespace velmor::shell
