/*
 * Locates the built host by a path fixed at compile time and copies it where a test wants it.
 */
#include "tests/bridge/host_copy.hpp"

namespace velmor::testing {

std::filesystem::path built_host() {
    return VLM_HOST_PATH;
}

std::filesystem::path copy_host_into(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto copy = folder / "vlm-host";
    // Replaces a copy left there earlier, which would otherwise raise an error.
    std::filesystem::copy_file(built_host(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

} // namespace velmor::testing
