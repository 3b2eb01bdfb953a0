/*
 * Runs ffprobe on the address and hands its JSON output to choose_dash_streams. The result has two
 * layers that callers must both test: an error, or an optional that is empty when the run was
 * stopped.
 */
#include "engine/media/dash/dash_probe.hpp"

#include "engine/media/ffmpeg/find_tool.hpp"
#include "engine/media/ffmpeg/tool_output.hpp"
#include "platform/process.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velmor::engine {

std::expected<std::optional<DashStreams>, EngineError>
probe_dash_streams(const std::string& address, const FfmpegHttpArgs& http, const StopFlag& stop) {
    const auto ffprobe = find_tool("ffprobe");
    if (!ffprobe) {
        return std::unexpected(ffprobe.error());
    }
    const auto run = platform::run_process(*ffprobe, probe_arguments(address, http),
                                           stop_requested(stop), tool_environment(*ffprobe));
    if (!run) {
        return std::unexpected(EngineError::os(run.error()).context("تشغيل ffprobe"));
    }
    // The run succeeded as a call but was stopped, so there is no exit code or output to look at.
    if (!*run) {
        return std::nullopt;
    }
    const auto& output = **run;
    if (output.exit_code != 0) {
        return std::unexpected(
            EngineError::message(fmt::format("فشل ffprobe: {}", tool_error_text(output.err))));
    }
    // The JSON library reports malformed text by throwing; the catch turns that into an ordinary
    // error value.
    try {
        return choose_dash_streams(nlohmann::json::parse(output.out));
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(EngineError::message(error.what()));
    }
}

} // namespace velmor::engine
