#pragma once

#include <cstdint>

namespace velmor::manager {

class ShellHandle;

// Starts queued downloads, smallest id first, while fewer run than `max_active` (at
// least 1). Each start checks the limit and claims its item in one hold of items then
// running, so overlapping pumps never start one item twice nor exceed the limit. Once the
// program is quitting nothing is started, and neither is an added item before its first
// save has succeeded. The list is saved once, after the starts.
void pump_queue(ShellHandle& shell);

// Starts what `pump_queue` would, but leaves the list unsaved for a caller that saves it
// next anyway; gives whether anything started.
bool start_queued(ShellHandle& shell);

// Starts a download at once whatever the limit, unless it runs already or is done: the
// item becomes downloading with its error cleared and is announced, its job is spawned,
// and the list is saved. An id that is not in the list changes nothing, and neither does a start
// while the program is quitting.
void start_download(ShellHandle& shell, std::uint64_t id);

} // namespace velmor::manager
