#pragma once

#include "tests/support/file_text.hpp"

#include <filesystem>
#include <string>

namespace velmor::testing {

// The exact bytes of a file under tests/manager/golden.
inline std::string golden(const std::string& name) {
    return read_file(std::filesystem::path(VELMOR_SOURCE_DIR) / "tests/manager/golden" / name);
}

} // namespace velmor::testing
