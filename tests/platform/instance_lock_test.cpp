/*
 * Checks that a lock file has one owner at a time, within a process and across processes, and is
 * free again once that owner is gone.
 */
#include "platform/instance_lock.hpp"
#include "tests/support/lock_holder.hpp"
#include "tests/support/temp_dir.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmor::platform {
namespace {

using testing::TempDir;

TEST(InstanceLock, OneOwnerAtATimeAndFreeAgainWhenItEnds) {
    TempDir dir;
    {
        auto first = InstanceLock::try_take(dir / "lock");
        ASSERT_TRUE(first.has_value());
        // The second attempt comes from the same process and must still fail. A classic fcntl
        // record lock belongs to the process and would let it through.
        EXPECT_EQ(InstanceLock::try_take(dir / "lock").error().code, EWOULDBLOCK);
        struct stat status {};
        ASSERT_EQ(::stat((dir / "lock").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    // The first lock ended with the block above, so the same path can be taken again even if its
    // file is still there.
    EXPECT_TRUE(InstanceLock::try_take(dir / "lock").has_value());
}

TEST(InstanceLock, HeldByAnotherProcessUntilItEnds) {
    TempDir dir;
    const auto path = dir / "lock";
    testing::LockHolder holder(path);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(InstanceLock::try_take(path).error().code, EWOULDBLOCK);

    EXPECT_EQ(holder.release(), 0);
    EXPECT_TRUE(InstanceLock::try_take(path).has_value());
}

TEST(InstanceLock, MissingFolderIsAnErrorOfItsOwn) {
    TempDir dir;
    // ENOENT, unlike EWOULDBLOCK, tells a caller that the lock could not be tried at all, not that
    // someone else holds it.
    EXPECT_EQ(InstanceLock::try_take(dir / "missing" / "lock").error().code, ENOENT);
}

} // namespace
} // namespace velmor::platform
