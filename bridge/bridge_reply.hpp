#pragma once

#include "bridge/json_text.hpp"

#include <string_view>

namespace velmor::bridge {

// The failure form of `BridgeReply` that the bridge makes itself: {"error":…,"ok":false}.
Json failure_reply(std::string_view error);

} // namespace velmor::bridge
