#pragma once

#include <string_view>

namespace velmor::services {

// The maker feed's copy that ships inside the program: the page's tobri-feed.json, byte
// for byte, as it was when the program was built.
std::string_view bundled_feed_text();

} // namespace velmor::services
