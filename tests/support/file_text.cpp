/*
 * Reads and writes whole files for tests in binary mode, so bytes pass unchanged, and reports
 * failures to the running test instead of throwing.
 */
#include "tests/support/file_text.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace velmor::testing {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return "";
    }
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    // A bare file name has an empty parent path, for which there is no folder to create.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing brings out a write error now, while it can still be reported; a file that did not
    // open fails here too.
    if (!file.flush()) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

} // namespace velmor::testing
