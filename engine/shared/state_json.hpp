#pragma once

#include "engine/shared/resume_state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

// Compact JSON, keys in field order, absent validators as null, `active` left out.
std::string state_to_json(const SavedState& state);

// Strict reading: one object with no repeated known key, required keys present,
// sizes as unsigned 64-bit integers, only white space after it.
std::optional<SavedState> state_from_json(std::string_view text);

} // namespace velmor::engine
