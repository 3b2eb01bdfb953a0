/*
 * Stores, loads and checks the record that lets a broken download continue. Saving goes through a
 * temporary file, so a failed write leaves the earlier state in place. Loading accepts a state
 * only if its segments cover the file, and can_resume then compares it with what the server
 * reports and with the partial file.
 */
#include "engine/shared/resume_state.hpp"

#include "engine/shared/companion_files.hpp"
#include "engine/shared/state_json.hpp"
#include "engine/shared/utf8.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <utility>

namespace velmor::engine {
namespace {

std::expected<void, platform::OsError> write_synced(const std::filesystem::path& path,
                                                    std::string_view data) {
    auto file = platform::File::open(path, platform::OpenMode::create_truncate);
    if (!file) {
        return std::unexpected(file.error());
    }
    if (auto written = file->write_all(data); !written) {
        return written;
    }
    // The data must reach the disk before the file is moved into place; otherwise a crash could
    // leave the final name on incomplete content.
    return file->sync_all();
}

// True when the pieces cover [0, total) exactly once, each with start <= pos <= end.
// A partial file is all zeros where no piece claims it, so anything else would let a
// resumed download finish with missing bytes.
bool segments_tile(std::vector<Segment> segments, std::uint64_t total) {
    // The end breaks ties, so an empty piece [4, 4) comes before [4, 10) and the walk below still
    // joins up.
    std::ranges::sort(segments, {}, [](const Segment& segment) {
        return std::pair{segment.start, segment.end};
    });
    std::uint64_t covered = 0;
    for (const Segment& segment : segments) {
        const bool ordered = segment.start <= segment.pos && segment.pos <= segment.end;
        // Each piece must begin where the last one ended. For a total of 10, [0, 4) and [4, 10)
        // pass, while a second piece starting at 5 leaves a gap and one starting at 3 overlaps.
        if (!ordered || segment.start != covered) {
            return false;
        }
        covered = segment.end;
    }
    // With no pieces at all, only a total of 0 passes.
    return covered == total;
}

} // namespace

std::expected<void, EngineError> save_saved_state(const std::filesystem::path& target,
                                                  const SavedState& state) {
    const auto final_path = state_path(target);
    const auto temporary = append_path_suffix(final_path, temporary_suffix);
    if (auto written = write_synced(temporary, state_to_json(state)); !written) {
        return std::unexpected(EngineError::os(written.error()).context("كتابة ملف الحالة"));
    }
    if (auto moved = platform::replace_file(temporary, final_path); !moved) {
        return std::unexpected(EngineError::os(moved.error()).context("استبدال ملف الحالة"));
    }
    return {};
}

std::optional<SavedState> load_saved_state(const std::filesystem::path& target) {
    const auto text = platform::read_whole_file(state_path(target));
    if (!text || !utf8::is_valid(*text)) {
        return std::nullopt;
    }
    auto state = state_from_json(*text);
    // The JSON reader checks only form and types; the coverage is checked here.
    if (!state || !segments_tile(state->segments, state->total)) {
        return std::nullopt;
    }
    return state;
}

void remove_saved_state(const std::filesystem::path& target) {
    (void)platform::remove_file(state_path(target));
}

bool can_resume(const SavedState& state, const std::optional<std::string>& probe_etag,
                const std::optional<std::string>& probe_last_modified, std::uint64_t server_total,
                const std::filesystem::path& partial) {
    bool validators_match = true;
    // ETags decide when both sides have one, and the dates are then not compared. If neither pair
    // is complete, the sizes alone decide.
    if (state.etag && probe_etag) {
        validators_match = *state.etag == *probe_etag;
    } else if (state.last_modified && probe_last_modified) {
        validators_match = *state.last_modified == *probe_last_modified;
    }
    return validators_match && state.total == server_total &&
           platform::file_length(partial) == server_total;
}

SavedState clone_state_template(const SavedState& state) {
    return state;
}

} // namespace velmor::engine
