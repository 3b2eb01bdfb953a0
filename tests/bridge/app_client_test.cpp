#include "bridge/app_client.hpp"
#include "bridge/bridge_reply.hpp"
#include "tests/bridge/recording_program.hpp"
#include "tests/bridge/test_socket_server.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmor::bridge {
namespace {

using namespace std::chrono_literals;
using testing::QueuedClient;
using testing::TestSocketServer;

const Json ping = Json{{"type", "ping"}};

// The reply is copied into the lambda, which is called after this function has returned.
TestSocketServer::Answer always(std::string reply) {
    return [reply](const std::string&) { return reply; };
}

// The client with a clock that moves only when it pauses; each pause is recorded and may
// act on the world through `on_pause`.
class AppClientTest : public ::testing::Test {
  protected:
    // Copies socket and program as they are now, so a test that points them elsewhere must do so
    // before calling this. The lambdas hold the fixture itself, so on_pause may still be set
    // later.
    AppClientSettings settings() {
        AppClientSettings result{.socket = socket, .program = program};
        result.now = [this] { return clock_; };
        result.pause = [this](std::chrono::milliseconds span) {
            // Recorded before on_pause runs, so a hook that reads pauses.size() counts the current
            // pause too.
            pauses.push_back(span);
            clock_ += span;
            if (on_pause) {
                on_pause();
            }
        };
        return result;
    }

    std::chrono::milliseconds waited() const {
        std::chrono::milliseconds total{0};
        for (auto span : pauses) {
            total += span;
        }
        return total;
    }

    // Also true when there was no pause, so tests that expect retries check for them separately.
    bool all_pauses_are_retry_pauses() const {
        return std::all_of(pauses.begin(), pauses.end(),
                           [](auto span) { return span == RETRY_PAUSE; });
    }

    // Declared before socket and program because their initialisers read it.
    velmor::testing::TempDir folder;
    std::filesystem::path socket = folder / "velmor-bridge";
    std::filesystem::path program = folder / "velmor";
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void()> on_pause;

  private:
    std::chrono::steady_clock::time_point clock_{};
};

// A stale socket file: bound once, nobody listens on it.
void leave_stale_socket(const std::filesystem::path& path) {
    // Closing the descriptor does not remove the file that bind created, so a later connect finds
    // the path but is refused, instead of failing with "No such file".
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST_F(AppClientTest, SendsOneSortedCompactLineAndReadsOneReplyLine) {
    // The answer has loose spacing, unsorted keys and a second line; only the first line may reach
    // the caller.
    TestSocketServer server(socket, always("{\"ok\":true, \"id\" : 7}\n{\"second\":1}\n"));
    const auto request =
        read_json(" {\"type\" : \"add\",\n \"headers\":{\"b\":\"2\",\"a\":\"1\"}} ");
    ASSERT_TRUE(request.has_value());

    const auto reply = forward_to_app(*request, settings());

    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(compact_json(*reply), R"({"id":7,"ok":true})");
    // Returns once the client has closed, so after_line is complete when it is checked below.
    const auto received = server.wait_for_requests(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].line, R"({"headers":{"a":"1","b":"2"},"type":"add"})");
    EXPECT_EQ(received[0].after_line, "") << "one line per connection";
    EXPECT_TRUE(pauses.empty());
}

TEST_F(AppClientTest, ReplyLinesBecomeValuesOrErrors) {
    struct Case {
        std::optional<std::string> answer;
        std::string expected; // compact reply, or the error's text
    };
    // An answer without a line feed is still read, ended by the close; no answer and an empty one
    // give the same text. In {"ok":tru} the brace stands at column 10, where the "e" of true was
    // due, hence that column in the error.
    const Case cases[] = {
        {"{\"ok\":true}", R"({"ok":true})"},
        {"[\"any\", 1]\r\n", R"(["any",1])"},
        {std::nullopt, "EOF while parsing a value at line 1 column 0"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xff{}\n", "stream did not contain valid UTF-8"},
        {"{\"ok\":tru}\n", "expected value at line 1 column 10"},
    };
    for (const Case& c : cases) {
        TestSocketServer server(socket, [&c](const std::string&) { return c.answer; });
        const auto reply = forward_to_app(ping, settings());
        EXPECT_EQ(reply ? compact_json(*reply) : reply.error(), c.expected)
            << c.answer.value_or("(closed)");
    }
}

TEST_F(AppClientTest, AProgramThatNeverRepliesGivesTheTimeOutText) {
    // Connected but never accepted, like a program whose every connection is taken: a small
    // request waits for the reply, a large one (far more than the socket holds) for room to
    // be written.
    auto quick = settings();
    // This deadline passes in real time, as the fixture's clock stands still without pauses; 200
    // ms keeps both rounds short.
    quick.reply_deadline = 200ms;
    const Json large{{"type", "add"}, {"url", std::string(8 << 20, 'a')}};

    for (const Json& request : {ping, large}) {
        const TestSocketServer server(socket, always("{\"ok\":true}\n"), true);
        const auto reply = forward_to_app(request, quick);

        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(compact_json(failure_reply(reply.error())),
                  R"({"error":"لم يردّ Velmor في الوقت المحدد","ok":false})");
    }
    // Once connected, a missing reply is final: the client does not pause and try again.
    EXPECT_TRUE(pauses.empty());
}

TEST_F(AppClientTest, MissingSocketStartsTheProgramOnceInItsOwnSessionThenRetries) {
    // A shell given this path unquoted would split it at the space and run the touch command, so
    // the name shows that the path is used as it is.
    const auto odd_folder = folder / "a b;$(touch pwned)'";
    std::filesystem::create_directory(odd_folder);
    program = odd_folder / "velmor";
    velmor::testing::write_recording_program(program);
    std::optional<TestSocketServer> server;
    on_pause = [&] {
        // The server appears only after a start is on record, so a reply proves that the client
        // started the program and then tried again. Testing server first keeps later pauses from
        // making another.
        if (!server && !velmor::testing::recorded_starts(program, 1).empty()) {
            server.emplace(socket, always("{\"ok\":true}\n"));
        }
    };

    const auto reply = forward_to_app(ping, settings());

    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(compact_json(*reply), R"({"ok":true})");
    EXPECT_FALSE(pauses.empty());
    EXPECT_TRUE(all_pauses_are_retry_pauses());
    const auto starts = velmor::testing::recorded_starts(program, 1);
    ASSERT_EQ(starts.size(), 1u);
    std::istringstream fields(starts[0]);
    std::string argument_count, session, process, in, out, err;
    fields >> argument_count >> session >> process >> in >> out >> err;
    EXPECT_EQ(argument_count, "0");
    EXPECT_EQ(session, process) << "the program leads a session of its own";
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(out, "/dev/null");
    EXPECT_EQ(err, "/dev/null");
    // A shell would have made the file in its current folder, so both the program's folder and the
    // test's own are checked.
    EXPECT_FALSE(std::filesystem::exists(odd_folder / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(AppClientTest, ProgramThatNeverServesEndsAtTheDeadline) {
    struct Case {
        bool stale_socket;
        std::string expected;
    };
    // With no file at the path connect gives error 2, with a file nobody listens on error 111.
    // Both must lead to one start of the program and then to retries.
    const Case cases[] = {
        {false, "تعذّر الوصول إلى Velmor: No such file or directory (os error 2)"},
        {true, "تعذّر الوصول إلى Velmor: Connection refused (os error 111)"},
    };
    for (const Case& c : cases) {
        // A folder for each case keeps the first one's socket and recorded starts out of the
        // second.
        velmor::testing::TempDir run_folder;
        socket = run_folder / "velmor-bridge";
        program = run_folder / "velmor";
        velmor::testing::write_recording_program(program);
        if (c.stale_socket) {
            leave_stale_socket(socket);
        }
        pauses.clear();

        const auto reply = forward_to_app(ping, settings());

        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), c.expected);
        // The client gives up at the first check at or past the deadline, so it overshoots by less
        // than one pause.
        EXPECT_GE(waited(), CONNECT_DEADLINE);
        EXPECT_LT(waited(), CONNECT_DEADLINE + RETRY_PAUSE);
        EXPECT_TRUE(all_pauses_are_retry_pauses());
        EXPECT_EQ(velmor::testing::recorded_starts(program, 1).size(), 1u);
    }
}

TEST_F(AppClientTest, ProgramThatCannotStartFailsAtOnce) {
    // Nothing was written at the program's path, so the start itself fails. The missing socket has
    // the same error number, but the text names the program, and no retry follows.
    const auto reply = forward_to_app(ping, settings());

    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(),
              "تعذّر تشغيل " + program.string() + ": No such file or directory (os error 2)");
    EXPECT_TRUE(pauses.empty());
}

TEST_F(AppClientTest, UnknownProgramFolderFailsWithItsError) {
    auto unnamed = settings();
    // The socket is missing as well, so the client needs the program's path and must hand on the
    // error held in its place unchanged.
    unnamed.program = std::unexpected(std::string("No such file or directory (os error 2)"));

    const auto reply = forward_to_app(ping, unnamed);

    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "No such file or directory (os error 2)");
}

TEST_F(AppClientTest, BusySocketIsRetriedWithoutStartingTheProgram) {
    velmor::testing::write_recording_program(program);
    TestSocketServer server(socket, always("{\"ok\":true}\n"), true);
    // Takes the only place in the holding server's queue, so the client's connect finds it full.
    std::optional<QueuedClient> filler(std::in_place, socket);
    on_pause = [&] {
        // The closed filler still sits in the queue until it is accepted. Waiting for that frees
        // the place before the client's next attempt, so exactly three attempts fail and the
        // fourth connects.
        if (pauses.size() == 3) {
            filler.reset();
            server.start_accepting();
            server.wait_for_accepted(1);
        }
    };

    const auto reply = forward_to_app(ping, settings());

    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, RETRY_PAUSE));
    // The recording program creates this file on its first run, so its absence means that the
    // program was not started.
    EXPECT_FALSE(std::filesystem::exists(folder / "starts"));
}

TEST_F(AppClientTest, SocketBusyUntilTheDeadlineGivesTheBusyText) {
    velmor::testing::write_recording_program(program);
    TestSocketServer server(socket, always("{\"ok\":true}\n"), true);
    // Stays queued for the whole test, so each attempt ends with error 11 until the deadline.
    QueuedClient filler(socket);

    const auto reply = forward_to_app(ping, settings());

    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(),
              "تعذّر الوصول إلى Velmor: Resource temporarily unavailable (os error 11)");
    EXPECT_GE(waited(), CONNECT_DEADLINE);
    EXPECT_FALSE(std::filesystem::exists(folder / "starts"));
}

TEST_F(AppClientTest, OtherOpenErrorsFailAtOnceWithTheirOwnText) {
    std::ofstream(folder / "file") << "x";
    // A regular file stands where a folder is needed, so connect fails with error 20. That is
    // neither a missing, a refusing nor a busy socket, so the client neither starts the program
    // nor retries.
    socket = folder / "file" / "velmor-bridge";

    const auto reply = forward_to_app(ping, settings());

    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "Not a directory (os error 20)");
    EXPECT_TRUE(pauses.empty());
}

} // namespace
} // namespace velmor::bridge
