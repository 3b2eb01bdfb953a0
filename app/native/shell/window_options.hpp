#pragma once

#include "app/native/shell/asset_table.hpp"
#include "platform/desktop/web_window.hpp"

namespace velmor::shell {

// The one window "main" as the built-in configuration describes it, showing the page of
// `assets` with the page API; developer tools only in builds with assertions.
platform::desktop::WebWindowOptions main_window_options(const AssetTable& assets);

} // namespace velmor::shell
