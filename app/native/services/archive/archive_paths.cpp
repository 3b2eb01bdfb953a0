/*
 * Splits an archive entry's name into components in one pass, refusing names that are absolute or
 * that climb out of the starting folder at any point.
 */
#include "app/native/services/archive/archive_paths.hpp"

#include <cctype>

namespace velmor::services {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool starts_with_drive(std::string_view name) {
    const auto letter = static_cast<unsigned char>(name.empty() ? '\0' : name[0]);
    return name.size() >= 2 && std::isalpha(letter) != 0 && name[1] == ':';
}

} // namespace

std::optional<std::vector<std::string>> enclosed_components(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || (!name.empty() && is_separator(name[0])) ||
        starts_with_drive(name)) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    int depth = 0;
    std::string part;
    // Runs one step past the end so that the last component is closed like the others.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !is_separator(name[i])) {
            part += name[i];
            continue;
        }
        if (part == "..") {
            // Depth is checked at each step, so "a/../../b" fails at the second ".." although a
            // name follows. An accepted ".." stays in the result: "a/../b" gives three parts.
            if (--depth < 0) {
                return std::nullopt;
            }
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        part.clear();
    }
    return parts;
}

} // namespace velmor::services
