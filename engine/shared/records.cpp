/*
 * Builds the final record of an HTTP transfer, measuring its time from `started` to this call, so
 * it belongs right after the work ends.
 */
#include "engine/shared/records.hpp"

#include <algorithm>

namespace velmor::engine {

TransferResult transfer_result_http(std::filesystem::path path, TransferFlags flags,
                                    std::optional<std::uint64_t> size, std::uint64_t bytes,
                                    std::chrono::steady_clock::time_point started,
                                    std::uint64_t pieces) {
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    // Whole seconds and the rest are converted apart: 2.5 s is 2 + 500000000 / 1e9.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    TransferResult result;
    result.size = size;
    result.path = std::move(path);
    result.bytes = bytes;
    result.elapsed_secs =
        static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
    // The floor of one nanosecond prevents a division by zero.
    result.avg_speed = static_cast<double>(bytes) / std::max(result.elapsed_secs, 1e-9);
    result.pieces = pieces;
    result.completed = flags.completed;
    result.resumed = flags.resumed;
    result.ranged = flags.ranged;
    return result;
}

} // namespace velmor::engine
