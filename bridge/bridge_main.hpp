#pragma once

#include <string>
#include <vector>

namespace velmor::bridge {

// The program's entry: "--register" or "--unregister" as the first argument (exactly)
// selects that mode; anything else relays. Gives the exit code.
int bridge_main(const std::vector<std::string>& arguments);

} // namespace velmor::bridge
