#pragma once

#include "app/native/manager/engine_calls.hpp"
#include "app/native/manager/item.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velmor::manager {

class ShellHandle;

// Copies one progress report into the item and announces it. The list is saved only when
// the report names another output than the item had. A report for an item that is gone
// changes nothing.
void on_engine_progress(ShellHandle& shell, std::uint64_t id,
                        const engine::EngineProgress& progress);

// Sets the item's status alone, announces it and saves the list (also when the id is gone).
void set_item_status(ShellHandle& shell, std::uint64_t id, Status status);

// Records the end of a run in the item with `id` (done, paused, scheduled or error) and
// gives a copy, or none when the id is not in `items`. Called holding `items`.
std::optional<Item> apply_job_result(std::vector<Item>& items, std::uint64_t id,
                                     const EngineResult& result, bool schedule_stopped,
                                     bool stop_set);

} // namespace velmor::manager
