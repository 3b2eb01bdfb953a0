#pragma once

#include <string>
#include <vector>

namespace velmor::platform {

// The null-terminated pointer array that posix_spawn takes; `arguments` must outlive it.
// posix_spawn never writes through the pointers.
inline std::vector<char*> argument_pointers(const std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace velmor::platform
