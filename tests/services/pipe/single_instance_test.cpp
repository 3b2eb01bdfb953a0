/*
 * Checks how a starting program chooses between running, handing off to an instance that answers
 * on the socket, and giving up. decide_start hands off if it can; to run, it takes a lock beside
 * the socket and another for the data folder, and while a lock is held elsewhere it retries until
 * its time is up. The locks taken are returned inside the decision, so they last only as long as
 * that object. The tests use real sockets and locks, with a second process as the holder where one
 * is needed.
 */
#include "app/native/services/pipe/pipe_location.hpp"
#include "app/native/services/pipe/single_instance.hpp"
#include "platform/local_socket.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/services/pipe/pipe_service_fixture.hpp"
#include "tests/support/lock_holder.hpp"

#include <cerrno>
#include <future>
#include <gtest/gtest.h>

namespace velmor::services {
namespace {

using testing::ManagerTest;
using testing::PipeServiceTest;
using testing::TempDir;

// Retries every 10 ms and gives up after 300 ms, which keeps the tests that end without an answer
// short.
constexpr HandOffTiming quick{std::chrono::milliseconds(10), std::chrono::milliseconds(300)};

// A socket and a data folder of its own beside it.
StartPlaces places(const std::filesystem::path& socket) {
    // Only names the data folder; decide_start creates it when it is missing.
    return StartPlaces{socket, socket.parent_path() / "data"};
}

// Another process holding the instance lock of `socket`.
class InstanceHolder : public testing::LockHolder {
  public:
    // Uses EXPECT because ASSERT returns from the function, which a constructor does not allow.
    explicit InstanceHolder(const std::filesystem::path& socket)
        : LockHolder(pipe_lock_path(socket)) {
        EXPECT_TRUE(holding());
    }
};

TEST_F(PipeServiceTest, StartHandsOffToARunningInstanceAndEnds) {
    const auto decision = decide_start(places(socket()), quick);
    EXPECT_EQ(decision.path, StartPath::handed_off);
    // A start that hands off must not keep the lock, or it would stand in the way of the running
    // instance.
    EXPECT_FALSE(decision.socket_lock.has_value());
    EXPECT_TRUE(shell.wait_for_window_shows(1));
}

TEST(SingleInstance, HandOffWritesTheSixteenBytesAndClosesWithoutReading) {
    TempDir dir;
    // A bare listener is enough: the system completes the connection and holds the bytes, so
    // hand_off returns before anything is accepted and one thread can play both sides.
    auto listener = platform::LocalListener::bind(dir / "velmor-bridge", false).value();
    ASSERT_TRUE(hand_off(dir / "velmor-bridge"));

    auto server = listener.accept(std::stop_token{}).value().value();
    std::string received;
    std::array<char, 64> buffer;
    // Reading on until zero bytes shows that the client has also closed its end.
    while (auto got = server.read_some(buffer)) {
        if (*got == 0) {
            break;
        }
        received.append(buffer.data(), *got);
    }
    EXPECT_EQ(received, "{\"type\":\"show\"}\n");
    // Fifteen characters of JSON and the line feed.
    EXPECT_EQ(received.size(), 16u);
}

TEST(SingleInstance, FirstStartTakesTheLockAndHoldsIt) {
    TempDir dir;
    const auto socket = dir / "velmor-bridge";
    auto decision = decide_start(places(socket), quick);
    EXPECT_EQ(decision.path, StartPath::run);
    ASSERT_TRUE(decision.socket_lock.has_value());
    EXPECT_EQ(decision.socket.value(), socket);
    // The lock refuses a second take even within the same process, for as long as `decision`
    // lives.
    EXPECT_EQ(platform::InstanceLock::try_take(pipe_lock_path(socket)).error().code, EWOULDBLOCK);

    // The lock is held but nobody listens on the socket, so this start can neither run nor hand
    // off.
    const auto second = decide_start(places(socket), quick);
    EXPECT_EQ(second.path, StartPath::no_answer);
    EXPECT_FALSE(second.socket_lock.has_value());
}

TEST(SingleInstance, LockHeldByASilentProcessGivesUpAsNoAnswer) {
    TempDir dir;
    const auto socket = dir / "velmor-bridge";
    InstanceHolder holder(socket);

    const auto started = std::chrono::steady_clock::now();
    const auto decision = decide_start(places(socket), quick);
    EXPECT_EQ(decision.path, StartPath::no_answer);
    EXPECT_FALSE(decision.socket_lock.has_value());
    // Giving up early would be wrong as well: the holder may just be slow to open its socket.
    EXPECT_GE(std::chrono::steady_clock::now() - started, quick.give_up_after);
}

TEST_F(ManagerTest, WaitingStartHandsOffOnceTheLockHolderServes) {
    TempDir dir;
    const auto socket = dir / "velmor-bridge";
    InstanceHolder holder(socket);
    // Uses the default timing, which leaves the test time to change things while the start is
    // still waiting.
    auto waiting = std::async(std::launch::async, [&] { return decide_start(places(socket)); });
    ASSERT_EQ(waiting.wait_for(hand_off_retry_interval * 2), std::future_status::timeout);

    // Passes false because the lock belongs to the other process. No socket file exists yet, so
    // binding works without it.
    auto service = PipeService::start(shell, socket, false).value();
    const auto decision = waiting.get();
    EXPECT_EQ(decision.path, StartPath::handed_off);
    EXPECT_FALSE(decision.socket_lock.has_value());
    EXPECT_TRUE(shell.wait_for_window_shows(1));
}

TEST(SingleInstance, WaitingStartTakesTheLockWhenItsHolderEnds) {
    TempDir dir;
    const auto socket = dir / "velmor-bridge";
    InstanceHolder holder(socket);
    auto waiting = std::async(std::launch::async, [&] { return decide_start(places(socket)); });
    ASSERT_EQ(waiting.wait_for(hand_off_retry_interval * 2), std::future_status::timeout);

    // With the holder gone, one of the next tries gets the lock and the waiting start runs.
    EXPECT_EQ(holder.release(), 0);
    auto decision = waiting.get();
    EXPECT_EQ(decision.path, StartPath::run);
    EXPECT_TRUE(decision.socket_lock.has_value());
}

TEST(SingleInstance, UnreachableSocketFolderStartsWithoutTheSocketsLock) {
    TempDir dir;
    // The lock file cannot be created in a folder that does not exist. That does not stop the
    // start, and the data folder's lock still keeps a second instance away.
    const auto decision =
        decide_start(StartPlaces{dir / "missing" / "velmor-bridge", dir / "data"}, quick);
    EXPECT_EQ(decision.path, StartPath::run);
    EXPECT_FALSE(decision.socket_lock.has_value());
    EXPECT_TRUE(decision.data_lock.has_value());
}

TEST(SingleInstance, TheDataFoldersLockKeepsASecondInstanceOffTheListWithoutASocket) {
    TempDir dir;
    // Holds an error where the socket's path would be, so neither the socket nor its lock can play
    // a part here.
    const StartPlaces no_socket{std::unexpected("Permission denied (os error 13)"), dir / "data"};
    auto first = decide_start(no_socket, quick);
    EXPECT_EQ(first.path, StartPath::run);
    ASSERT_TRUE(first.data_lock.has_value());
    EXPECT_EQ(first.data_lock->path(), instance_lock_path(dir / "data"));
    // The folder was created by the start itself, with access for its owner only.
    EXPECT_EQ(std::filesystem::status(dir / "data").permissions(),
              std::filesystem::perms::owner_all);

    // Nothing can answer without a socket, so the second start gives up at once.
    const auto second = decide_start(no_socket, {quick.retry_every, std::chrono::hours(1)});
    EXPECT_EQ(second.path, StartPath::no_answer);
    EXPECT_FALSE(second.data_lock.has_value());
    // Nor does a socket of its own let it run on the same list.
    EXPECT_EQ(decide_start(StartPlaces{dir / "velmor-bridge", dir / "data"}, quick).path,
              StartPath::no_answer);

    // Letting the lock go is all it takes for the next start to run.
    first.data_lock.reset();
    EXPECT_EQ(decide_start(no_socket, quick).path, StartPath::run);
}

TEST(SingleInstance, ADataFolderHeldByAnotherProcessIsNotRunOn) {
    TempDir dir;
    // The folder must exist before the other process can create its lock file in it.
    std::filesystem::create_directory(dir / "data");
    testing::LockHolder holder(instance_lock_path(dir / "data"));
    ASSERT_TRUE(holder.holding());
    // The socket's lock is free here, so only the data folder's lock stands in the way.
    const auto decision = decide_start(places(dir / "velmor-bridge"), quick);
    EXPECT_EQ(decision.path, StartPath::no_answer);
    EXPECT_FALSE(decision.socket_lock.has_value());
    // The socket's lock was let go again.
    EXPECT_TRUE(
        platform::InstanceLock::try_take(pipe_lock_path(dir / "velmor-bridge")).has_value());
}

TEST(SingleInstance, SocketLivesInTheRuntimeFolder) {
    testing::TempHome home;
    home.set("XDG_RUNTIME_DIR", home.root().path().string());
    EXPECT_EQ(pipe_socket_path().value(), home.root().path() / "velmor-bridge");
    EXPECT_EQ(pipe_lock_path(home.root().path() / "velmor-bridge"),
              home.root().path() / "velmor-bridge.lock");

    // This overload gets no places and works them out from the environment, so the variable has to
    // be set first.
    auto decision = decide_start(quick);
    EXPECT_EQ(decision.path, StartPath::run);
    EXPECT_TRUE(decision.socket_lock.has_value());
    EXPECT_TRUE(std::filesystem::exists(home.root().path() / "velmor-bridge.lock"));
    ASSERT_TRUE(decision.data_lock.has_value());
    EXPECT_EQ(decision.data_lock->path(), home.data_dir() / "instance.lock");
}

} // namespace
} // namespace velmor::services
