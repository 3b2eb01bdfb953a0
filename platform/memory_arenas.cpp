/*
 * Sets glibc malloc's process-wide limits through mallopt and trims its heap on request; with 1
 * MiB as the mapping bound, trimming starts at 2 MiB.
 */
#include "platform/memory_arenas.hpp"

#include <malloc.h>

namespace velmor::platform {
namespace {

constexpr int arena_count = 2;

} // namespace

void limit_memory_arenas() {
    mallopt(M_ARENA_MAX, arena_count);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(separately_mapped_block));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * separately_mapped_block));
}

void release_free_memory() {
    malloc_trim(0);
}

} // namespace velmor::platform
