/*
 * Drives GroupCommit from one thread and from several, and checks what ends up installed and what
 * each caller is told. A caller passes a staging function that returns an Install, and running the
 * Install gives an Outcome, which is empty on success or carries an error text. The tests count or
 * block inside those two steps. Where the order of two saves matters, promises pass control
 * between the threads; the first test uses a short sleep to make its callers overlap.
 */
#include "app/native/manager/group_commit.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace velmor::manager {
namespace {

// Eight threads each make changes and commit them; staging takes a while, as a sync does,
// so that callers meet.
TEST(GroupCommit, EveryCallerSeesItsChangeInstalledInOrderAndCallersShareSaves) {
    GroupCommit commit;
    std::atomic<int> changes = 0;
    std::atomic<int> installed = 0;
    std::atomic<int> saves = 0;
    std::atomic<int> staging = 0;
    std::atomic<int> most_staging = 0;
    std::atomic<int> installing = 0;
    std::atomic<bool> installs_overlapped = false;
    std::atomic<bool> went_back = false;
    std::atomic<int> unseen = 0;
    constexpr int threads = 8;
    constexpr int rounds = 20;
    {
        std::vector<std::jthread> callers;
        for (int thread = 0; thread < threads; ++thread) {
            callers.emplace_back([&] {
                for (int round = 0; round < rounds; ++round) {
                    // The change is counted before commit is called, so a staging that begins
                    // later must include it. The numbers run from 1 to 160.
                    const int mine = ++changes;
                    commit.commit([&]() -> GroupCommit::Install {
                        const int now = ++staging;
                        most_staging = std::max(most_staging.load(), now);
                        // The snapshot plays the part of the data being saved: changes made during
                        // the sleep below are not in it.
                        const int snapshot = changes.load();
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        --staging;
                        return [&, snapshot] {
                            installs_overlapped = installs_overlapped || ++installing > 1;
                            // An older snapshot installed over a newer one, such as 5 after 7,
                            // would undo changes that callers were told are in place.
                            went_back = went_back || snapshot < installed.load();
                            installed = snapshot;
                            ++saves;
                            --installing;
                            return GroupCommit::Outcome();
                        };
                    });
                    // Once commit has returned, the installed snapshot must reach this caller's
                    // number, whichever caller's save carried it.
                    if (installed.load() < mine) {
                        ++unseen;
                    }
                }
            });
        }
    }
    EXPECT_EQ(unseen.load(), 0);
    EXPECT_FALSE(installs_overlapped.load());
    EXPECT_FALSE(went_back.load());
    EXPECT_LE(most_staging.load(), 2);
    // One save per commit would give 160, so a smaller count shows that some callers shared one.
    EXPECT_LT(saves.load(), threads * rounds);
}

TEST(GroupCommit, ALoneCallerSavesEachTime) {
    GroupCommit commit;
    int saves = 0;
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(commit.commit([&] {
            return GroupCommit::Install([&] {
                ++saves;
                return GroupCommit::Outcome();
            });
        }));
        EXPECT_EQ(saves, round + 1);
    }
}

// A caller that comes while an earlier save is still staging stages and installs its own at
// once; the earlier save, finishing after it, is dropped, and both callers have their change.
TEST(GroupCommit, ACallerStagesWithoutWaitingForTheSaveBeforeIt) {
    GroupCommit commit;
    std::promise<void> first_staging;
    std::promise<void> second_installed;
    bool second_installed_meanwhile = false;
    std::vector<int> installs;
    std::jthread first([&] {
        commit.commit([&] {
            first_staging.set_value();
            // Generous; a second caller that waited for this save would never come.
            second_installed_meanwhile = second_installed.get_future().wait_for(
                                             std::chrono::seconds(20)) == std::future_status::ready;
            return GroupCommit::Install([&] {
                installs.push_back(1);
                return GroupCommit::Outcome();
            });
        });
    });
    first_staging.get_future().wait();
    commit.commit([&] {
        return GroupCommit::Install([&] {
            installs.push_back(2);
            second_installed.set_value();
            return GroupCommit::Outcome();
        });
    });
    // Joining orders the first thread's writes before the reads below; the flag and the vector are
    // not atomic.
    first.join();
    EXPECT_TRUE(second_installed_meanwhile);
    // The first save finished staging after the newer one was installed, so its install function
    // never ran and 1 is missing.
    EXPECT_EQ(installs, (std::vector<int>{2}));
}

TEST(GroupCommit, EachCallerLearnsWhetherItsChangeWasInstalled) {
    GroupCommit commit;
    const auto installing = [](GroupCommit::Outcome outcome) {
        // Each layer copies the outcome, because the returned function runs after the parameter is
        // gone.
        return [outcome] { return GroupCommit::Install([outcome] { return outcome; }); };
    };
    EXPECT_EQ(commit.commit(installing(std::unexpected("full"))).error(), "full");
    EXPECT_TRUE(commit.commit(installing({})));
    EXPECT_EQ(commit.commit(installing(std::unexpected("gone"))).error(), "gone");
    // Nothing to install is no failure.
    EXPECT_TRUE(commit.commit([] { return GroupCommit::Install(); }));
}

// The earlier save is dropped for the later one, which fails: neither caller's change is
// in place, so both fail.
TEST(GroupCommit, ACallerWhoseSaveWasDroppedForOneThatFailedFails) {
    GroupCommit commit;
    std::promise<void> first_staging;
    std::promise<void> second_done;
    GroupCommit::Outcome first_outcome;
    std::jthread first([&] {
        first_outcome = commit.commit([&] {
            first_staging.set_value();
            // Holds the first save in staging until the second has failed, so that it finishes
            // behind a later save.
            second_done.get_future().wait();
            return GroupCommit::Install([] { return GroupCommit::Outcome(); });
        });
    });
    first_staging.get_future().wait();
    const auto second = commit.commit([] {
        return GroupCommit::Install([] { return GroupCommit::Outcome(std::unexpected("full")); });
    });
    second_done.set_value();
    first.join();
    EXPECT_EQ(second.error(), "full");
    // The first caller's own install would have succeeded; "full" comes from the save it was
    // dropped for.
    EXPECT_EQ(first_outcome.error(), "full");
}

} // namespace
} // namespace velmor::manager
