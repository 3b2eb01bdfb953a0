/*
 * Runs the bridge service over real local sockets and checks how it splits input into lines, which
 * limits it keeps, and how its socket file comes and goes. Tests on the service fixture talk to a
 * service that is already running; those on the manager fixture start their own, to choose the
 * path, the lock claim or the time limit. Replies are read one line at a time in the order of the
 * requests. Large input is written from a second thread while the test reads, so that neither side
 * has to wait on a full buffer.
 */
#include "app/native/services/pipe/pipe_lines.hpp"
#include "app/native/services/pipe/request_cost.hpp"
#include "app/native/services/pipe/single_instance.hpp"
#include "platform/memory_arenas.hpp"
#include "tests/manager/blocked_saves.hpp"
#include "tests/services/pipe/pipe_service_fixture.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/raw_socket.hpp"

#include <array>
#include <cerrno>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::testing {
namespace {

TEST_F(PipeServiceTest, LinesOfOneConnectionAreAnsweredInOrder) {
    auto client = connect();
    // ping_line brings its own line feed, so the extra one here makes an empty line, which gets
    // the invalid reply in the middle.
    ASSERT_TRUE(client.write_all(ping_line + "\n{\"type\":\"show\"}\n").has_value());
    EXPECT_EQ(read_line(client), ping_reply);
    EXPECT_EQ(read_line(client), invalid_reply);
    EXPECT_EQ(read_line(client), "{\"ok\":true}\n");
    EXPECT_EQ(shell.window_shows(), 1);

    ASSERT_TRUE(client
                    .write_all(R"({"type":"add","url":"http://h/a.zip"})"
                               "\n")
                    .has_value());
    EXPECT_EQ(read_line(client), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(item(1)->source, "browser");
    // One show from the show request and one from the add.
    EXPECT_EQ(shell.window_shows(), 2);
}

TEST_F(PipeServiceTest, AddThatCannotBeSavedIsRefused) {
    const std::string add_line = R"({"type":"add","url":"http://h/a.zip"})"
                                 "\n";
    // Saves to the data folder fail until lift() is called, and `cause` is the system's text
    // expected in the reply.
    BlockedSaves blocked(home.data_dir());
    auto client = connect();
    ASSERT_TRUE(client.write_all(add_line).has_value());
    const std::string refusal = "لم يُضف التحميل لتعذّر حفظ " +
                                (home.data_dir() / "downloads.json").string() + ": " +
                                std::string(blocked.cause);
    const manager::JsonValue reply{{"error", refusal}, {"ok", false}};
    EXPECT_EQ(read_line(client), reply.dump() + "\n");
    // An add that cannot be saved is not kept in memory either, so the list never holds an entry
    // that a restart would lose.
    EXPECT_TRUE(downloads().items.lock()->empty());
    EXPECT_EQ(shell.window_shows(), 0);

    blocked.lift();
    ASSERT_TRUE(client.write_all(add_line).has_value());
    // The refused add has used up id 1, and ids are not handed out twice.
    EXPECT_EQ(read_line(client), "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(saved_list().at(0).id, 2u);
}

TEST_F(PipeServiceTest, CarriageReturnLineEndsAndALastLineWithoutLineFeedAreServed) {
    RawClient client(socket());
    ASSERT_TRUE(client.connected());
    // Three lines: a ping inside spaces, one with only a carriage return, which counts as empty
    // and so invalid, and a show without a line feed.
    ASSERT_TRUE(client.send_all("  {\"type\":\"ping\"}  \r\n\r\n{\"type\":\"show\"}"));
    // Ends only the sending side. The service takes the rest as the last line, and its replies can
    // still be read.
    client.end_input();
    EXPECT_EQ(client.read_to_end(), ping_reply + invalid_reply + "{\"ok\":true}\n");
}

TEST_F(PipeServiceTest, HandOffThatClosesWithoutReadingStillShowsTheWindow) {
    ASSERT_TRUE(services::hand_off(socket()));
    // The request is served on another thread, so the show has to be waited for.
    EXPECT_TRUE(shell.wait_for_window_shows(1));
    // The service's reply to the hand-off may meet a closed connection. A fresh client shows that
    // this did not stop the service.
    auto client = connect();
    ASSERT_TRUE(client.write_all(ping_line).has_value());
    EXPECT_EQ(read_line(client), ping_reply);
}

TEST_F(PipeServiceTest, LineThatIsNotUtf8EndsTheConnectionUnanswered) {
    RawClient client(socket());
    // The byte FF never occurs in UTF-8. The valid ping behind it stays unanswered too, because
    // the whole connection ends.
    ASSERT_TRUE(client.send_all("{\"type\":\"ping\",\"x\":\"\xFF\"}\n" + ping_line));
    EXPECT_EQ(client.read_to_end(), "");
}

TEST_F(PipeServiceTest, DeeplyNestedLineIsInvalidAndTheConnectionGoesOn) {
    auto client = connect();
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']') + "\n";
    // Declared after the client, so the thread is joined before the stream it writes to goes away.
    std::jthread writer([&] { (void)client.write_all(deep + ping_line); });
    EXPECT_EQ(read_line(client), invalid_reply);
    EXPECT_EQ(read_line(client), ping_reply);
}

TEST(RequestCost, CountsTheValuesOutsideStrings) {
    struct Case {
        std::string_view line;
        std::size_t max_values;
        bool within;
    };
    // The results fit a count of one, plus one for every opening bracket, comma and colon outside
    // strings: [0,0] is 1 + 1 + 1 = 3. In the fourth case an escaped quote keeps the string open,
    // hiding the signs behind it. In the case ending in [0]] the backslash is itself escaped, so
    // the string closes and the count reaches 4.
    const Case cases[] = {
        {"[0,0]", 3, true},          {"[0,0]", 2, false},
        {R"({"a":1})", 3, true},     {R"({"a":1})", 2, false},
        {R"("a,b:[c{")", 1, true},   {R"(["\",[{:",0])", 3, true},
        {R"(["\\",[0]])", 3, false}, {"", 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(services::within_request_cost(c.line, c.max_values), c.within) << c.line;
    }
}

TEST_F(PipeServiceTest, ALineOfTooManyValuesIsInvalidAndTheConnectionGoesOn) {
    // The array ends up with max_request_values zeros, so the values around it are enough to push
    // the line over the limit.
    std::string many = R"({"type":"ping","pad":[0)";
    for (std::size_t value = 1; value < services::max_request_values; ++value) {
        many += ",0";
    }
    many += "]}\n";
    // Commas inside a string cost nothing.
    const std::string padded =
        R"({"type":"ping","pad":")" + std::string(services::max_request_values * 2, ',') + "\"}\n";
    auto client = connect();
    std::jthread writer([&] { (void)client.write_all(many + padded + ping_line); });
    EXPECT_EQ(read_line(client), invalid_reply);
    EXPECT_EQ(read_line(client), ping_reply);
    EXPECT_EQ(read_line(client), ping_reply);
}

TEST_F(PipeServiceTest, ConnectionsBeyondTheLimitWaitForAFreeOne) {
    std::vector<platform::LocalStream> served;
    // Waiting for each reply proves that the service has really taken the connection, and not just
    // that the system has queued it.
    for (std::ptrdiff_t i = 0; i < services::PipeService::max_connections_at_once; ++i) {
        served.push_back(connect());
        ASSERT_TRUE(served.back().write_all(ping_line).has_value());
        ASSERT_EQ(read_line(served.back()), ping_reply);
    }
    // Connecting succeeds even though the service is full, because the system queues the
    // connection until it is accepted. Only the reply is held back.
    auto waiting = connect();
    ASSERT_TRUE(waiting.write_all(ping_line).has_value());
    auto reply = std::async(std::launch::async, [&] { return read_line(waiting); });
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);

    // Closing one served connection frees its place, and the waiting client is then answered.
    served.front().close();
    EXPECT_EQ(reply.get(), ping_reply);
}

TEST_F(ManagerTest, ClientsThatSendNoWholeLineInTimeAreClosedAndLaterOnesAnswered) {
    TempDir dir;
    const auto path = dir / "velmor-bridge";
    // Short, so that the idle clients are closed soon after they go quiet.
    constexpr std::chrono::milliseconds time_limit{300};
    auto service = services::PipeService::start(shell, path, true, time_limit).value();
    const auto connect = [&] { return platform::LocalStream::connect(path).value(); };
    std::vector<platform::LocalStream> idle;
    for (std::ptrdiff_t i = 0; i < services::PipeService::max_connections_at_once; ++i) {
        idle.push_back(connect());
        // Half a line, or an answered line and then nothing.
        const auto sent = i % 2 == 0 ? std::string("{\"type\":") : ping_line;
        ASSERT_TRUE(idle.back().write_all(sent).has_value());
    }

    // All places are taken by idle clients, so this one can be answered only after the time limit
    // has closed some of them.
    auto ninth = connect();
    ASSERT_TRUE(ninth.write_all(ping_line).has_value());
    // Bounds a failing run only; it is not the limit under test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::array<char, 256> buffer;
    auto got = ninth.read_some(buffer, {}, deadline);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(std::string(buffer.data(), *got), ping_reply);
    for (std::size_t i = 0; i < idle.size(); ++i) {
        std::string received;
        while (auto more = idle[i].read_some(buffer, {}, deadline)) {
            // Zero bytes mean that the service has closed the connection.
            if (*more == 0) {
                break;
            }
            received.append(buffer.data(), *more);
        }
        // Half a line earns no reply at all, not even the invalid one. A client that was answered
        // and then fell silent has just that answer.
        EXPECT_EQ(received, i % 2 == 0 ? "" : ping_reply) << i;
    }
}

// The pages this process holds in memory.
std::size_t resident_bytes() {
    // The first two numbers in statm are the total and the resident size, both in pages. With
    // pages of 4096 bytes, 1000 resident pages give 4,096,000 bytes.
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(PipeServiceTest, MemoryTakenByLargeLinesIsGivenBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep freed memory on purpose";
#endif
    // As the program sets its allocator up at its start.
    platform::limit_memory_arenas();
    const std::string head = R"({"type":"ping","pad":")";
    // The 2 leaves room for the closing quote and brace, so the line is exactly as long as
    // allowed. The short ping after it shows that the connection goes on.
    const std::string lines =
        head + std::string(services::max_request_line - head.size() - 2, 'x') + "\"}\n" + ping_line;
    constexpr std::size_t clients = 4;
    constexpr std::size_t margin = 24 << 20; // each client's line alone takes over 48 MiB
    // Taken after the arenas are limited and before any client connects, so that the growth
    // measured is that of the large lines.
    const std::size_t before = resident_bytes();
    {
        // The writers are declared last and so are joined first; the connections close after them.
        // Both are over before memory is measured again.
        std::vector<platform::LocalStream> connections;
        std::vector<std::jthread> writers;
        // All connections are made before the first thread starts, because the threads hold
        // references into the vector and a growing vector would move its elements.
        for (std::size_t i = 0; i < clients; ++i) {
            connections.push_back(connect());
        }
        for (auto& connection : connections) {
            writers.emplace_back([&] { (void)connection.write_all(lines); });
        }
        for (auto& connection : connections) {
            EXPECT_EQ(read_line(connection), ping_reply);
            EXPECT_EQ(read_line(connection), ping_reply);
        }
    }
    const auto given_back = [&] { return resident_bytes() < before + margin; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The service frees its buffers on its own threads some time after the clients have closed, so
    // the figure is polled instead of read once.
    while (!given_back() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(given_back()) << "before " << before << ", after " << resident_bytes();
}

TEST_F(PipeServiceTest, LineOverTheCapIsAnsweredAsInvalidAndTheConnectionClosed) {
    RawClient client(socket());
    // A line at the cap may still be followed by a carriage return, so two bytes over is too long
    // even with that allowance. The result of the send is ignored because the service may close
    // before everything is written.
    std::jthread writer([&] {
        (void)client.send_all(std::string(services::max_request_line + 2, 'x') + "\n" + ping_line);
    });
    // Exactly one reply: the ping behind the long line is not served.
    EXPECT_EQ(client.read_to_end(), invalid_reply);
}

TEST_F(PipeServiceTest, LineOfExactlyTheCapIsServed) {
    const std::string head = R"({"type":"ping","pad":")";
    const std::string line =
        head + std::string(services::max_request_line - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(line.size(), services::max_request_line);
    auto client = connect();
    // The carriage return does not count towards the cap.
    std::jthread writer([&] { (void)client.write_all(line + "\r\n" + ping_line); });
    EXPECT_EQ(read_line(client), ping_reply);
    EXPECT_EQ(read_line(client), ping_reply);
}

TEST_F(PipeServiceTest, ConnectionOfAnotherUserIsClosedUnanswered) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a client of another user can only be made as root";
    }
    // Let another user reach the socket, so that only the service's own check stands.
    ASSERT_EQ(::chmod(socket_dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket().c_str(), 0666), 0);
    // Worked out before the fork, so the child has only plain system calls left to make.
    const auto address = local_address(socket());

    // The exit code tells what went wrong: 10 for the change of user, 11 for the connection, 12
    // for any outcome other than a close without a reply.
    ForkedChild stranger([&address](const ChildChannel&) {
        // The group has to change first, since a process that has given up root may no longer
        // change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            return 10;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return 11;
        }
        // sizeof includes the terminating zero, hence the minus one below. MSG_NOSIGNAL turns a
        // write to a closed socket into an error, where a signal would end the child.
        constexpr char ping[] = "{\"type\":\"ping\"}\n";
        (void)::send(fd, ping, sizeof ping - 1, MSG_NOSIGNAL);
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        // A close with unread data pending can reach the client as a reset, so that counts as
        // closed too.
        return got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 12;
    });
    ASSERT_TRUE(stranger.started());
    EXPECT_EQ(stranger.wait(), 0);

    // The service still answers its own user after turning the stranger away.
    auto client = connect();
    ASSERT_TRUE(client.write_all(ping_line).has_value());
    EXPECT_EQ(read_line(client), ping_reply);
}

TEST_F(PipeServiceTest, SocketFileGoesWhenTheServiceEnds) {
    service.reset();
    // symlink_status does not follow links, so even a dangling link left at the path would be
    // noticed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket())));
}

TEST_F(ManagerTest, StaleSocketIsReplacedByTheLockHolderOnly) {
    TempDir dir;
    const auto path = dir / "velmor-bridge";
    // Leaves a socket file that nobody listens on.
    ASSERT_TRUE(leave_stale_socket(path));

    // Without the lock the file might belong to a running instance, so it is left in place and
    // binding fails with the system's error, 98 on Linux.
    auto without_lock = services::PipeService::start(shell, path, false);
    ASSERT_FALSE(without_lock.has_value());
    EXPECT_EQ(without_lock.error(), "تعذّر إنشاء أنبوب الجسر: Address already in use (os error 98)");

    // The lock rules out another owner, so the old file may be replaced.
    auto with_lock = services::PipeService::start(shell, path, true);
    ASSERT_TRUE(with_lock.has_value()) << with_lock.error();
    auto client = platform::LocalStream::connect(path).value();
    ASSERT_TRUE(client.write_all(ping_line).has_value());
    EXPECT_EQ(read_line(client), ping_reply);
}

TEST_F(ManagerTest, ServiceThatCannotBeCreatedSaysSoOnStandardError) {
    TempDir dir;
    // A folder at the socket's path cannot be replaced, not even by the holder of the lock.
    std::filesystem::create_directory(dir / "velmor-bridge");
    const struct {
        std::filesystem::path socket;
        std::string said;
    } cases[] = {
        {dir / "missing" / "velmor-bridge", "No such file or directory (os error 2)"},
        {dir / "velmor-bridge", "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        // Made anew for each case: the lock is released when `start` goes out of scope, and the
        // next case has to take the same one.
        services::InstanceStart start;
        start.socket = c.socket;
        start.socket_lock = platform::InstanceLock::try_take(dir / "lock").value();
        ::testing::internal::CaptureStderr();
        // A failure gives a null pointer and one line on standard error, not an exception.
        EXPECT_EQ(services::start_pipe_service(shell, start), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "تعذّر إنشاء أنبوب الجسر: " + c.said + "\n");
    }
}

} // namespace
} // namespace velmor::testing
