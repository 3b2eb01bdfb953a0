#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmor::testing {

// The exact bytes of a file under tests/manager/golden.
inline std::string golden(const std::string& name) {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace velmor::testing
