#include "tests/support/processes.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace velmor::testing {
namespace {

bool has_argument_containing(const std::filesystem::path& process, std::string_view text) {
    // A process that ends while it is read fails the read with ESRCH, which the file buffer
    // throws; the stream's own insertion catches it and leaves the text read so far.
    std::ifstream file(process / "cmdline", std::ios::binary);
    std::ostringstream line;
    line << file.rdbuf();
    const auto text_read = line.str();
    std::string_view rest = text_read;
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        if (rest.substr(0, end).find(text) != std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return false;
}

} // namespace

std::vector<int> processes_with_argument(std::string_view text) {
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            has_argument_containing(entry.path(), text)) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

bool wait_for_process_with_argument(std::string_view text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (processes_with_argument(text).empty()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace velmor::testing
