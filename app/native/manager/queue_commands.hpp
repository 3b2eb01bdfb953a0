#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace velmor::manager {

class ShellHandle;

// Stops a running download (its job records it paused) or pauses a waiting one.
void pause(ShellHandle& app, std::uint64_t id);
// Queues a paused or failed download again; fails only for an id that is not in the list.
std::expected<void, std::string> resume(ShellHandle& app, std::uint64_t id);
// Starts a download that is neither running nor done at once, whatever the queue limit.
void start_now(ShellHandle& app, std::uint64_t id);
// Pauses every downloading and queued download, in list order.
void pause_all(ShellHandle& app);
// Resumes every paused download, and every failed one that left progress to continue
// from, in list order.
void resume_all(ShellHandle& app);

} // namespace velmor::manager
