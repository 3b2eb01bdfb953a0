#pragma once

#include "app/native/manager/engine_calls.hpp"
#include "app/native/manager/guarded.hpp"
#include "app/native/manager/item.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace velmor::manager {

class ShellHandle;

// The output path that the engine last reported for one start of a download.
using ReportedOutput = Guarded<std::optional<std::filesystem::path>>;

inline constexpr std::uint64_t job_min_piece = 1024 * 1024;
inline constexpr std::uint32_t job_max_retries = 8;
inline constexpr std::chrono::seconds job_stall_timeout{20};

// The engine request for one start of `item`: into its output when it has one, else a
// free name in its folder. Progress goes to on_engine_progress and into `reported`.
EngineRequest build_engine_request(ShellHandle& shell, const Item& item, engine::StopFlag stop,
                                   std::shared_ptr<ReportedOutput> reported);

} // namespace velmor::manager
