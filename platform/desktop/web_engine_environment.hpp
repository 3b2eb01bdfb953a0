#pragma once

namespace velmor::platform::desktop {

// Sets the web engine's environment for this program's page, leaving any value the user
// set alone. Call first thing in main: the environment must not change once threads run.
void choose_web_engine_environment();

} // namespace velmor::platform::desktop
