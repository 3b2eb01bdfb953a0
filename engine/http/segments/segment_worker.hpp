#pragma once

#include "engine/http/client/http_client.hpp"
#include "engine/http/segments/shared_download.hpp"
#include "engine/shared/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace velmor::engine {

// One connection of a segmented download: claims pieces and fetches them with ranged
// requests until nothing is left worth taking or the stop flag is set. `owned` is a piece
// the worker holds from the start; `first_answer` an open answer whose body is that piece
// from its first byte.
std::expected<void, EngineError> segment_worker(SharedDownload& shared,
                                                std::optional<std::size_t> owned,
                                                std::unique_ptr<HttpResponse> first_answer);

// The pause before the next request of a piece: `base` doubled per attempt, at most 16 times
// `base`. Ends early when `stop` is set.
void retry_backoff_sleep(std::uint32_t attempt, std::chrono::milliseconds base,
                         const StopFlag& stop);

} // namespace velmor::engine
