#pragma once

namespace velmor::platform {

// Keeps the C library's allocator to a few arenas instead of one per busy thread, so that
// many download threads do not each keep their own pool of freed memory. Call first
// thing in main, before any thread starts.
void limit_memory_arenas();

} // namespace velmor::platform
