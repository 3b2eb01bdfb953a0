#pragma once

#include "engine/shared/records.hpp"

#include <string>

namespace velmor::bench {

// The result as one line of JSON, without the line break.
std::string result_json_line(const engine::TransferResult& result);

} // namespace velmor::bench
