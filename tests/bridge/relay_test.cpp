/*
 * Feeds length-prefixed frames to vlm-host on its standard input and checks the frames, error text
 * and exit code that come back. The fixture starts a socket server in a temporary folder and
 * passes that folder as XDG_RUNTIME_DIR, which is how the host and the server meet. The server
 * wraps the line it receives, so a reply shows the exact text that was forwarded. Messages that
 * are not valid JSON are answered with an error object instead.
 */
#include "tests/bridge/frames.hpp"
#include "tests/bridge/host_copy.hpp"
#include "tests/bridge/program_run.hpp"
#include "tests/bridge/test_socket_server.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace velmor::testing {
namespace {

// 4 MiB, or 4 × 1024 × 1024 bytes; a message of exactly this size is still accepted.
constexpr std::uint32_t largest_message = 4'194'304;
const std::string ping = R"({"type":"ping"})";
const std::string empty_input_reply =
    R"({"error":"رسالة غير صالحة: EOF while parsing a value at line 1 column 0","ok":false})";

// The line is pasted in as it is, without quoting, so the result is valid JSON only if the line
// is.
std::string echoed(const std::string& line) {
    return R"({"got":)" + line + "}";
}

// vlm-host relaying to a test server that answers each line with {"got": <the line>}.
class RelayTest : public ::testing::Test {
  protected:
    ProgramRun relay(const std::string& input, const std::vector<std::string>& arguments = {}) {
        return run_program(host, arguments, input, {{"XDG_RUNTIME_DIR", folder.path().string()}});
    }

    // `folder` comes first because the host copy and the server's socket are placed in it.
    // Destruction runs the other way, so the server stops before the folder goes.
    TempDir folder;
    std::filesystem::path host = copy_host_into(folder / "host");
    TestSocketServer server{folder / "velmor-bridge",
                            [](const std::string& line) { return echoed(line) + "\n"; }};
};

TEST_F(RelayTest, FramesAreAnsweredInOrderUntilTheInputEnds) {
    struct Case {
        std::string name;
        std::string input;
        std::string out;
        std::string err;
        int exit_code;
    };
    // Where the input stops decides the exit code: inside a length or between frames is a normal
    // end with 0, inside a payload (10 bytes promised, 4 sent) is an error with 1. Broken JSON
    // only costs an error reply, and the next frame is still served. The oversized frame carries
    // two payload bytes, so its error shows that the length alone is enough to refuse it. The
    // white space case arrives with sorted keys and 2.50 as 2.5, with no line feed left to split
    // the server's line.
    const Case cases[] = {
        {"empty input", "", "", "", 0},
        {"input ends inside a length", frame_length(5).substr(0, 2), "", "", 0},
        {"input ends between frames", frame(ping), frame(echoed(ping)), "", 0},
        {"input ends inside the second length", frame(ping) + "\x01", frame(echoed(ping)), "", 0},
        {"length 0, then the next frame", frame_length(0) + frame(ping),
         frame(empty_input_reply) + frame(echoed(ping)), "", 0},
        {"not JSON, then the next frame", frame(R"({"type":)") + frame(ping),
         frame(R"({"error":"رسالة غير صالحة: EOF while parsing an object at line 1 column 8",)"
               R"("ok":false})") +
             frame(echoed(ping)),
         "", 0},
        {"payload ends early", frame_length(10) + "abcd", "",
         "vlm-host: failed to fill whole buffer\n", 1},
        {"length over the limit", frame(ping) + frame_length(largest_message + 1) + "{}",
         frame(echoed(ping)), "vlm-host: رسالة أكبر من المسموح\n", 1},
        {"white space and key order", frame(" {\"type\" :\"ping\",\n \"a\":[1, 2.50]}\r\n"),
         frame(echoed(R"({"a":[1,2.5],"type":"ping"})")), "", 0},
        {"a bare string", frame("\"show\""), frame(echoed("\"show\"")), "", 0},
    };
    for (const Case& c : cases) {
        const ProgramRun run = relay(c.input);
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
    }
}

TEST_F(RelayTest, TheLargestMessageIsForwarded) {
    // The two quotes count as well: 4,194,302 letters plus 2 make exactly the limit.
    const std::string text = "\"" + std::string(largest_message - 2, 'a') + "\"";

    const ProgramRun run = relay(frame(text));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of text.
    EXPECT_TRUE(run.out == frame(echoed(text))) << "reply of " << run.out.size() << " bytes";
    // The server records a request on its own thread after the client has closed, which can be
    // later than the end of the host's run.
    const auto requests = server.wait_for_requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line.size(), largest_message);
}

TEST_F(RelayTest, OnlyTheExactSwitchesLeaveTheRelay) {
    // The exact switch follows in second place, so the cases also show that it has no effect
    // there.
    for (const std::string argument :
         {"--REGISTER", "-register", "--Unregister", "chrome-extension://x/"}) {
        const ProgramRun run = relay(frame(ping), {argument, "--register"});

        EXPECT_EQ(run.out, frame(echoed(ping))) << argument;
        EXPECT_EQ(run.exit_code, 0) << argument;
        EXPECT_FALSE(std::filesystem::exists(host.parent_path() / "com.velmor.host.json"));
    }
}

} // namespace
} // namespace velmor::testing
