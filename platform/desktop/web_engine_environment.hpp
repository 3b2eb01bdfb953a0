#pragma once

#include <filesystem>

namespace velmor::platform::desktop {

// Sets the web engine's and the toolkit's environment for this program's page, leaving any
// value the user set alone; `devices` is where the GPU's render nodes would be. Call first
// thing in main: the environment must not change once threads run.
void choose_web_engine_environment(const std::filesystem::path& devices = "/dev/dri");

} // namespace velmor::platform::desktop
