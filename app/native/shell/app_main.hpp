#pragma once

#include "app/native/services/common/service_settings.hpp"
#include "app/native/shell/asset_data.hpp"

#include <cstddef>

namespace velmor::shell {

inline constexpr int start_failure_code = 101;
// The configuration is built on a thread with this stack.
inline constexpr std::size_t configuration_stack_size = 8 * 1024 * 1024;

// The desktop program: hands a second start over to the running instance, or opens the
// window on the page `page`, runs the setup step and the main loop, and ends the process
// with its exit code (0 after the exit path or a hand-off, 101 when the start fails). The
// services reach out as `settings` say.
[[noreturn]] void app_main(const AssetData& page,
                           services::ServiceSettings settings = services::built_in_settings());

} // namespace velmor::shell
