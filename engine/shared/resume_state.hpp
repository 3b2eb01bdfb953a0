#pragma once

#include "engine/shared/error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmor::engine {

// One piece of a file: bytes [start, pos) are on disk, the piece ends before `end`.
struct Segment {
    std::uint64_t start = 0;
    std::uint64_t pos = 0;
    std::uint64_t end = 0;
    // A connection works on it now; kept in memory only.
    bool active = false;

    bool operator==(const Segment&) const = default;
};

// What a segmented download keeps beside its partial file to resume later.
struct SavedState {
    std::string url;
    std::uint64_t total = 0;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::vector<Segment> segments;

    bool operator==(const SavedState&) const = default;
};

// Writes the state to the target's ".vlm.tmp", syncs it, then moves it over ".vlm".
std::expected<void, EngineError> save_saved_state(const std::filesystem::path& target,
                                                  const SavedState& state);
// The target's state, or nothing when the file is missing, malformed or its segments
// do not cover the file exactly once.
std::optional<SavedState> load_saved_state(const std::filesystem::path& target);
void remove_saved_state(const std::filesystem::path& target);

// Whether the server still offers what the state describes and the partial file has
// the full size.
bool can_resume(const SavedState& state, const std::optional<std::string>& probe_etag,
                const std::optional<std::string>& probe_last_modified, std::uint64_t server_total,
                const std::filesystem::path& partial);

SavedState clone_state_template(const SavedState& state);

} // namespace velmor::engine
