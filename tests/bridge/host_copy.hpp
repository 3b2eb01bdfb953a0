#pragma once

#include <filesystem>

namespace velmor::testing {

// The vlm-host built with these tests.
std::filesystem::path built_host();

// Copies vlm-host into `folder`, so that the folder it starts programs from and writes its
// manifest beside is a test's own; gives the copy's path.
std::filesystem::path copy_host_into(const std::filesystem::path& folder);

} // namespace velmor::testing
