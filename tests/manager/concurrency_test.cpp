#include "app/native/manager/download_commands.hpp"
#include "app/native/manager/queue.hpp"
#include "app/native/manager/queue_commands.hpp"
#include "tests/manager/manager_fixture.hpp"

#include <atomic>
#include <latch>
#include <optional>
#include <random>
#include <thread>

namespace velmor::manager {
namespace {

constexpr std::uint64_t limit = 3;

class Concurrency : public testing::ManagerTest {
  protected:
    // `threads` threads each run `rounds` random actions on ids 1 to 24.
    void hammer(bool with_start_now, int threads, int rounds) {
        // The jthreads join when this vector is destroyed, so hammer() returns only after every
        // thread has finished.
        std::vector<std::jthread> workers;
        for (int thread = 0; thread < threads; ++thread) {
            workers.emplace_back([this, with_start_now, thread, rounds] {
                // A fixed seed gives each thread the same numbers on every run, though the threads
                // still interleave differently.
                std::mt19937 random(static_cast<unsigned>(thread + 1));
                for (int round = 0; round < rounds; ++round) {
                    act(random, with_start_now);
                }
            });
        }
    }

    void act(std::mt19937& random, bool with_start_now) {
        const auto id = std::uniform_int_distribution<std::uint64_t>(1, 24)(random);
        switch (std::uniform_int_distribution<int>(0, with_start_now ? 6 : 5)(random)) {
        case 0:
            pump_queue(shell);
            break;
        case 1:
            pause(shell, id);
            break;
        case 2:
            (void)resume(shell, id);
            break;
        case 3:
            remove(shell, id, false);
            break;
        case 4:
            (void)add_download(shell, request(unique_url()));
            break;
        case 5:
            // The id may never have been added, or another thread may have removed it; the round
            // then does nothing.
            if (auto found = item(id)) {
                engine->release(found->url);
            }
            break;
        default:
            start_now(shell, id);
            break;
        }
    }

    // Sets every item in `from` (every item when none) to `to`.
    void set_statuses(std::optional<Status> from, Status to) {
        // Held for the whole loop, so no one who takes the lock sees only part of the items
        // changed.
        const auto items = downloads().items.lock();
        for (auto& entry : *items) {
            if (!from || entry.status == *from) {
                entry.status = to;
            }
        }
    }

    // The fake engine tells downloads apart by their URLs.
    std::string unique_url() { return "http://h/u" + std::to_string(++urls_given_); }

    void expect_settled() {
        shell.stop_all_and_wait();
        EXPECT_FALSE(engine->ran_one_url_twice_at_once());
        EXPECT_FALSE(engine->gave_up_waiting()); // every job stayed stoppable
        EXPECT_TRUE(downloads().running.lock()->empty());
        EXPECT_TRUE(downloads().removed_while_running.lock()->empty());
        const auto items = *downloads().items.lock();
        for (const auto& item : items) {
            EXPECT_NE(item.status, Status::downloading) << item.id;
            EXPECT_EQ(item.active, 0u) << item.id;
        }
        save_downloads(shell);
        EXPECT_EQ(serialize_item_list(saved_list()).value(), serialize_item_list(items).value());
    }

    // Atomic because several threads add at once. Two items with one URL could look like a single
    // download running twice.
    std::atomic<int> urls_given_ = 0;
};

TEST_F(Concurrency, PumpsPausesResumesAndRemovesNeverExceedTheLimit) {
    set_max_active(limit);
    for (int n = 1; n <= 8; ++n) {
        add(unique_url());
    }
    hammer(false, 8, 40);
    EXPECT_LE(engine->most_at_once(), static_cast<int>(limit));
    expect_settled();
}

TEST_F(Concurrency, ManyPumpsAtOnceNeverExceedTheLimit) {
    set_max_active(limit);
    for (std::uint64_t id = 1; id <= 40; ++id) {
        put(id, Status::queued, [&](Item& i) { i.url = unique_url(); });
    }
    for (int burst = 0; burst < 20; ++burst) {
        // The last of the 8 threads to arrive releases them all, so the pumps compete at nearly
        // the same moment.
        std::latch ready(8);
        {
            std::vector<std::jthread> pumps;
            for (int thread = 0; thread < 8; ++thread) {
                pumps.emplace_back([&] {
                    ready.arrive_and_wait();
                    pump_queue(shell);
                });
            }
        }
        // Exactly 3, not at most 3: with 40 items queued, the pumps must also fill every slot.
        EXPECT_EQ(running_count(), limit);
        set_statuses(Status::queued, Status::paused); // so the ends start nothing more
        shell.stop_all_and_wait();
        // Queues all 40 items again, the stopped ones included, so every burst starts from the
        // same load.
        set_statuses(std::nullopt, Status::queued);
    }
    EXPECT_LE(engine->most_at_once(), static_cast<int>(limit));
    expect_settled();
}

TEST_F(Concurrency, StartNowAmongThemNeverStartsOneDownloadTwice) {
    set_max_active(limit);
    for (int n = 1; n <= 8; ++n) {
        add(unique_url());
    }
    // With start_now in the mix the peak is not compared with the limit; the check is that no URL
    // ran twice at once.
    hammer(true, 8, 40);
    expect_settled();
}

} // namespace
} // namespace velmor::manager
