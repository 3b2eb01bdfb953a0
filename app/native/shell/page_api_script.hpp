#pragma once

#include <string_view>

namespace velmor::shell {

// The page API that every page of the window receives before its own scripts run: the
// global object `__VELMOR__` with `core.invoke`, `event.listen` and `dialog.open`.
extern const std::string_view page_api_script;

} // namespace velmor::shell
