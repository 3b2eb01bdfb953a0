#include "app/native/manager/group_commit.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace velmor::manager {
namespace {

// Eight threads each make changes and commit them; a write takes a while, as a sync does,
// so that callers meet.
TEST(GroupCommit, EveryCallerSeesItsChangeWrittenAndCallersShareWrites) {
    GroupCommit commit;
    std::atomic<int> changes = 0;
    std::atomic<int> written = 0;
    std::atomic<int> writes = 0;
    std::atomic<int> running_writes = 0;
    std::atomic<bool> overlapped = false;
    std::atomic<int> unseen = 0;
    constexpr int threads = 8;
    constexpr int rounds = 20;
    {
        std::vector<std::jthread> callers;
        for (int thread = 0; thread < threads; ++thread) {
            callers.emplace_back([&] {
                for (int round = 0; round < rounds; ++round) {
                    const int mine = ++changes;
                    commit.commit([&] {
                        if (++running_writes > 1) {
                            overlapped = true;
                        }
                        const int snapshot = changes.load();
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        written = snapshot;
                        ++writes;
                        --running_writes;
                    });
                    if (written.load() < mine) {
                        ++unseen;
                    }
                }
            });
        }
    }
    EXPECT_EQ(unseen.load(), 0);
    EXPECT_FALSE(overlapped.load());
    EXPECT_LT(writes.load(), threads * rounds);
}

TEST(GroupCommit, ALoneCallerWritesEachTime) {
    GroupCommit commit;
    int writes = 0;
    for (int round = 0; round < 3; ++round) {
        commit.commit([&] { ++writes; });
        EXPECT_EQ(writes, round + 1);
    }
}

} // namespace
} // namespace velmor::manager
