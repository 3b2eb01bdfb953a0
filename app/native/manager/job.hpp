#pragma once

#include "app/native/manager/engine_calls.hpp"
#include "app/native/manager/engine_request.hpp"
#include "app/native/manager/item.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmor::manager {

class ShellHandle;

inline constexpr std::string_view completion_title = "اكتمل التحميل";

// What start_download hands to the job of one start.
struct JobStart {
    std::uint64_t id = 0;
    EngineRequest request;
    std::optional<std::filesystem::path> output_at_start;
    engine::StopFlag stop;
};

// Awaits the engine, leaves `running`, and records the outcome: a download removed while
// it ran only has its partial files deleted and the queue pumped; any other is recorded,
// announced, notified when done, saved, and followed by a pump and the end-of-batch check.
void run_download_job(ShellHandle& shell, JobStart start, std::shared_ptr<ReportedOutput> reported);

// The body of the completion notification: the output's file name, else the title, else
// the URL after its last "/".
std::string display_name(const Item& item);

} // namespace velmor::manager
