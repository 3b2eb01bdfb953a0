/*
 * Caps glibc's malloc at two arenas by setting M_ARENA_MAX through mallopt.
 */
#include "platform/memory_arenas.hpp"

#include <malloc.h>

namespace velmor::platform {
namespace {

constexpr int arena_count = 2;

} // namespace

void limit_memory_arenas() {
    mallopt(M_ARENA_MAX, arena_count);
}

} // namespace velmor::platform
