#pragma once

#include "app/native/manager/engine_calls.hpp"
#include "app/native/manager/group_commit.hpp"
#include "app/native/manager/guarded.hpp"
#include "app/native/manager/item.hpp"
#include "app/native/manager/list_text.hpp"
#include "app/native/manager/prefs.hpp"
#include "engine/shared/limiter.hpp"
#include "engine/shared/stop_flag.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace velmor::manager {

class ShellHandle;

// How many of the latest dates on which the schedule started a batch by itself are kept.
inline constexpr std::size_t remembered_start_days = 31;

struct ScheduleRuntime {
    // The local dates of the latest batches the schedule started by itself, oldest first,
    // at most `remembered_start_days` of them.
    std::deque<std::chrono::local_days> fired_days;
    bool batch_active = false;
    // The wall-clock time the active batch counts its stop time from.
    std::chrono::local_seconds batch_since{};
    bool cancel_after = false;
};

// The manager's shared state: a bundle of parts, each under its own lock. Where two are
// held together the order is items, then running, then schedule_stopped or unsaved_adds;
// and running before removed_while_running. No lock is held while the queue is pumped.
class Downloads {
  public:
    explicit Downloads(std::shared_ptr<const Engine> engine);

    const std::shared_ptr<engine::SpeedLimiter> limiter;
    const std::shared_ptr<const Engine> engine;

    Guarded<std::vector<Item>> items;
    Guarded<std::optional<Prefs>> prefs;
    // A download runs exactly while it has an entry here.
    Guarded<std::map<std::uint64_t, engine::StopFlag>> running;
    Guarded<std::map<std::uint64_t, bool>> removed_while_running;
    Guarded<std::set<std::uint64_t>> schedule_stopped;
    // The full path of downloads.json; empty until the list is loaded.
    Guarded<std::filesystem::path> data_file;
    Guarded<ScheduleRuntime> schedule_runtime;

    // Added items whose first save has not succeeded yet: not started until it has. Taken
    // while `items` is held (and `running`, by a start).
    Guarded<std::set<std::uint64_t>> unsaved_adds;
    // Saves of downloads.json that run at the same time share one write and one sync.
    GroupCommit list_saves;
    // Whether the last save of downloads.json failed, so the page hears when one works again.
    std::atomic<bool> list_save_failing = false;
    // The last saved text of each item; taken by a save of `list_saves` for its snapshot.
    Guarded<ListText> list_text;
    // Held by a save of prefs.json from the snapshot to the rename, so that saves never
    // interleave.
    std::mutex prefs_save_lock;
    // The largest id given out in this run; only changed while `items` is held.
    std::atomic<std::uint64_t> last_given_id = 0;
    // Set once the program's exit path has begun: from then on nothing is started.
    std::atomic<bool> quitting = false;
};

// Asks every running download to stop, and returns at once.
void stop_running_downloads(Downloads& downloads);

// Broadcasts `item` with the item's compact JSON; an item that cannot be written is not sent.
void emit_item(ShellHandle& shell, const Item& item);

} // namespace velmor::manager
