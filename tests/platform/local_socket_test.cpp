/*
 * Tests local stream sockets on real socket files, each in a temporary folder of its own. A
 * LocalListener binds a path, LocalStream::connect reaches it, and accept hands out the server's
 * end. The flag given to bind decides whether something left at the path may be replaced, and
 * failures are told apart by their errno codes. Most tests run both ends on one thread, which
 * works because a connection waits in the listener's queue until it is accepted.
 */
#include "platform/file.hpp"
#include "platform/local_socket.hpp"
#include "tests/support/raw_socket.hpp"
#include "tests/support/temp_dir.hpp"

#include <array>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace velmor::platform {
namespace {

using testing::TempDir;

// Collects bytes until the peer has closed, which shows as a read of 0 bytes. An error ends the
// loop too and gives the text so far. There is no deadline, so close the other end before calling
// this.
std::string read_to_end(const LocalStream& stream) {
    std::string text;
    std::array<char, 4096> buffer;
    while (auto got = stream.read_some(buffer)) {
        if (*got == 0) {
            break;
        }
        text.append(buffer.data(), *got);
    }
    return text;
}

TEST(LocalSocket, ClientAndServerExchangeBytesAndSeeEachOthersUser) {
    TempDir dir;
    auto listener = LocalListener::bind(dir / "s", false);
    ASSERT_TRUE(listener.has_value());
    struct stat status {};
    ASSERT_EQ(::stat((dir / "s").c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    auto client = LocalStream::connect(dir / "s");
    ASSERT_TRUE(client.has_value());
    // The answer has two levels: the outer one holds an error, the inner one is empty when a stop
    // was requested. Both are checked before the double dereference.
    auto server = listener->accept(std::stop_token{});
    ASSERT_TRUE(server.has_value() && server->has_value());
    EXPECT_EQ((*server)->peer_user_id().value(), current_user_id());
    EXPECT_EQ(client->peer_user_id().value(), current_user_id());

    ASSERT_TRUE(client->write_all("hello").has_value());
    client->close();
    EXPECT_EQ(read_to_end(**server), "hello");
}

TEST(LocalSocket, ListenerRemovesItsFileWhenItEnds) {
    TempDir dir;
    {
        auto listener = LocalListener::bind(dir / "s", false);
        ASSERT_TRUE(listener.has_value());
    }
    // The block above ended the listener. ENOENT rather than ECONNREFUSED confirms that the file
    // itself is gone.
    EXPECT_FALSE(entry_exists(dir / "s"));
    EXPECT_EQ(LocalStream::connect(dir / "s").error().code, ENOENT);
}

TEST(LocalSocket, StaleSocketFileIsReplacedOnlyByItsOwner) {
    TempDir dir;
    ASSERT_TRUE(testing::leave_stale_socket(dir / "s"));
    EXPECT_EQ(LocalStream::connect(dir / "s").error().code, ECONNREFUSED);
    // Tried without the flag first, since the bind with it replaces the stale file.
    EXPECT_EQ(LocalListener::bind(dir / "s", false).error().code, EADDRINUSE);

    auto listener = LocalListener::bind(dir / "s", true);
    ASSERT_TRUE(listener.has_value());
    EXPECT_TRUE(LocalStream::connect(dir / "s").has_value());
}

TEST(LocalSocket, LiveSocketIsNeverReplaced) {
    TempDir dir;
    auto first = LocalListener::bind(dir / "s", false);
    ASSERT_TRUE(first.has_value());
    // The flag does not help against a socket that still has a listener. The connection accepted
    // below shows that the first listener still serves the path.
    EXPECT_EQ(LocalListener::bind(dir / "s", true).error().code, EADDRINUSE);
    auto client = LocalStream::connect(dir / "s");
    ASSERT_TRUE(client.has_value());
    EXPECT_TRUE(first->accept(std::stop_token{}).value().has_value());
}

TEST(LocalSocket, AFileThatIsNoSocketIsReplacedOnlyByTheOwner) {
    TempDir dir;
    ASSERT_TRUE(write_file_atomically(dir / "s", "left over").has_value());
    EXPECT_EQ(LocalListener::bind(dir / "s", false).error().code, EADDRINUSE);
    EXPECT_EQ(read_whole_file(dir / "s").value(), "left over");

    auto listener = LocalListener::bind(dir / "s", true);
    ASSERT_TRUE(listener.has_value());
    EXPECT_TRUE(LocalStream::connect(dir / "s").has_value());
}

TEST(LocalSocket, AFolderInTheSocketsPlaceIsKeptAndNamedInTheError) {
    TempDir dir;
    std::filesystem::create_directory(dir / "s");
    ASSERT_TRUE(write_file_atomically(dir / "s" / "inside", "user data").has_value());
    // A folder is refused with or without the flag, and with EISDIR instead of EADDRINUSE.
    EXPECT_EQ(LocalListener::bind(dir / "s", true).error().code, EISDIR);
    EXPECT_EQ(LocalListener::bind(dir / "s", false).error().code, EISDIR);
    EXPECT_EQ(read_whole_file(dir / "s" / "inside").value(), "user data");
}

TEST(LocalSocket, WaitsEndOnAStopRequestOrAtTheirDeadline) {
    TempDir dir;
    auto listener = LocalListener::bind(dir / "s", false);
    ASSERT_TRUE(listener.has_value());
    auto client = LocalStream::connect(dir / "s");
    ASSERT_TRUE(client.has_value());

    std::stop_source stop;
    // The stop may arrive before the read or during it; both have to end in ECANCELED. The client
    // is connected but nothing is ever sent to it, so the read cannot end by itself.
    std::jthread stopper([&] { stop.request_stop(); });
    std::array<char, 16> buffer;
    EXPECT_EQ(client->read_some(buffer, stop.get_token()).error().code, ECANCELED);

    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    EXPECT_EQ(client->read_some(buffer, {}, soon).error().code, ETIMEDOUT);
    // Nobody reads, so the socket's buffer fills and the write waits.
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    EXPECT_EQ(client->write_all(std::string(16 << 20, 'x'), {}, later).error().code, ETIMEDOUT);

    // Takes the waiting client out of the queue, so that the last accept has no connection to
    // return and only the stop can end it. That counts as an empty result, not an error.
    auto server = listener->accept(std::stop_token{});
    ASSERT_TRUE(server.has_value() && server->has_value());
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(listener->accept(stopped.get_token()).value().has_value());
}

TEST(LocalSocket, WritingToAClosedPeerIsAnErrorNotASignal) {
    TempDir dir;
    auto listener = LocalListener::bind(dir / "s", false);
    ASSERT_TRUE(listener.has_value());
    auto client = LocalStream::connect(dir / "s");
    ASSERT_TRUE(client.has_value());
    {
        // The server's end closes with this block. A write to it would by default raise SIGPIPE
        // and end the whole test program, so getting EPIPE back shows that the signal is held off.
        auto server = listener->accept(std::stop_token{});
        ASSERT_TRUE(server.has_value() && server->has_value());
    }
    EXPECT_EQ(client->write_all(std::string(1 << 20, 'x')).error().code, EPIPE);
}

TEST(LocalSocket, PathTooLongForASocketIsRefused) {
    // 205 characters, while a socket address on Linux has room for 108 bytes.
    const std::filesystem::path path = "/tmp/" + std::string(200, 'a');
    EXPECT_EQ(LocalListener::bind(path, false).error().code, ENAMETOOLONG);
    EXPECT_EQ(LocalStream::connect(path).error().code, ENAMETOOLONG);
}

} // namespace
} // namespace velmor::platform
