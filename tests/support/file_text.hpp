#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::testing {

// The whole content of a file; a file that cannot be read fails the test and reads "".
std::string read_file(const std::filesystem::path& path);

// Writes `content` as the whole file, creating its folder; a failure fails the test.
void write_file(const std::filesystem::path& path, std::string_view content);

} // namespace velmor::testing
