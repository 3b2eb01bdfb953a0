#pragma once

#include <cstddef>

namespace velmor::platform {

// Blocks at least this large are mapped on their own and unmapped when freed.
inline constexpr std::size_t separately_mapped_block = 1024 * 1024;

// Keeps the C library's allocator to a few arenas instead of one per busy thread, so that
// many download threads do not each keep their own pool of freed memory. Maps every block
// of `separately_mapped_block` or more on its own, so that a large buffer goes back to the
// system when it is freed, and gives back the free end of an arena beyond twice that size
// (the allocator would otherwise raise both bounds after the first large free and keep
// later buffers). Call first thing in main, before any thread starts.
void limit_memory_arenas();

// Gives the free memory that the allocator still holds back to the system; for after work
// that allocated much more than usual.
void release_free_memory();

} // namespace velmor::platform
