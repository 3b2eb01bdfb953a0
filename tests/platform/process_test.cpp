/*
 * Starts real programs and checks what comes back from them. run_process goes from start to end in
 * one call and asks a callback whether to stop, while ChildProcess leaves reading, waiting and
 * killing to the caller. A result of run_process has two layers: an error if the program could not
 * start, and inside it no output if the run was stopped.
 */
#include "platform/process.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace velmor::platform {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path shell = "/bin/sh";

ProcessOutput run_to_end(const std::filesystem::path& program, std::vector<std::string> arguments) {
    auto run = run_process(program, arguments, [] { return false; });
    // An ASSERT macro cannot be used in a function that returns a value, so a failed run is
    // recorded here and empty output goes back to the caller.
    EXPECT_TRUE(run && *run);
    return run && *run ? **run : ProcessOutput{};
}

TEST(RunProcess, CollectsBothStreamsAndTheExitCode) {
    const auto output = run_to_end(shell, {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(output.exit_code, 3);
    EXPECT_EQ(output.out, "out\n");
    EXPECT_EQ(output.err, "err\n");
}

TEST(RunProcess, PassesEachArgumentAsIsWithoutAShell) {
    const std::vector<std::string> arguments = {"a b", "$HOME", "'q'", "x;y", "", "\"z\""};
    // printf repeats its format for each argument left over, so each one comes out followed by a
    // bar. The empty argument shows as two bars in a row.
    std::vector<std::string> command = {"%s|"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto output = run_to_end("/usr/bin/printf", command);
    EXPECT_EQ(output.out, "a b|$HOME|'q'|x;y||\"z\"|");
}

TEST(RunProcess, GivesTheChildAnEmptyStandardInput) {
    // Without arguments cat copies its standard input until that ends, so an input left open would
    // make this test hang.
    const auto output = run_to_end("/bin/cat", {});
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.out, "");
}

TEST(RunProcess, DrainsLargeOutputOnBothStreams) {
    const auto output =
        run_to_end(shell, {"-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"});
    EXPECT_EQ(output.out.size(), 3'000'000u);
    EXPECT_EQ(output.err.size(), 2'000'000u);
}

// The child writes its id before it turns into a long sleep; a stop must leave no process
// of that id behind.
TEST(RunProcess, KillsTheChildWhenAskedToStop) {
    struct Case {
        const char* name;
        const char* sleep;
    };
    const Case cases[] = {
        {"a child with open streams", "exec sleep 300"},
        {"a child that closed its streams", "exec sleep 300 >&- 2>&-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto id_file = dir / "pid";
        // exec keeps the process id, so the id that the shell writes is also that of the sleep.
        const auto script = "echo $$ > '" + id_file.string() + "'; " + c.sleep;
        const auto run = run_process(shell, {"-c", script}, [&] {
            std::error_code missing;
            // On an error file_size returns the largest possible number, which is above zero, so
            // the error code has to be checked as well. Until the id is written the child runs on.
            return std::filesystem::file_size(id_file, missing) > 0 && !missing;
        });
        ASSERT_TRUE(run);
        EXPECT_FALSE(*run);
        const auto id = testing::read_file(id_file);
        ASSERT_FALSE(id.empty());
        // A killed child keeps its entry under /proc until it is waited for, so a missing entry
        // shows that it was also reaped.
        EXPECT_FALSE(std::filesystem::exists("/proc/" + id.substr(0, id.find('\n'))));
    }
}

TEST(RunProcess, ReportsAProgramThatCannotStart) {
    const auto run = run_process("/nonexistent/tool", {}, {});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().code, ENOENT);
    EXPECT_EQ(run.error().text(), "No such file or directory (os error 2)");
}

TEST(ChildProcess, ReadsOutputAsItComesAndCountsASignalAsAFailure) {
    auto child = ChildProcess::start(shell, {"-c", "echo $$; exec sleep 300"});
    ASSERT_TRUE(child);
    std::string out;
    std::string err;
    // Output may come in pieces or not at all within 100 ms, so reading goes on until the whole
    // line is there.
    while (!out.ends_with('\n')) {
        ASSERT_TRUE(child->read_output(100ms, out, err).value());
    }
    const auto id = out.substr(0, out.size() - 1);
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(std::filesystem::exists("/proc/" + id));
    // No value means that the child is still running.
    EXPECT_EQ(child->try_wait().value(), std::nullopt);
    child->kill();
    EXPECT_FALSE(std::filesystem::exists("/proc/" + id));

    auto killed = ChildProcess::start(shell, {"-c", "kill -9 $$"});
    ASSERT_TRUE(killed);
    // A death by signal is counted the way a shell does it, as 128 plus the signal number: 128 + 9
    // = 137.
    EXPECT_EQ(killed->wait().value(), 128 + 9);
}

} // namespace
} // namespace velmor::platform
