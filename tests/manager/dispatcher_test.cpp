#include "app/native/manager/dispatcher.hpp"
#include "app/native/manager/list_file.hpp"
#include "tests/manager/command_harness.hpp"

#include <atomic>
#include <condition_variable>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

namespace velmor::manager {
namespace {

using nlohmann::json;
using testing::Answers;
using testing::CommandTest;

class Dispatcher : public CommandTest {};

TEST_F(Dispatcher, NamesMatchOnlyExactly) {
    put(1, Status::queued);
    save_downloads(shell);
    const std::string before = testing::read_file(list_path());
    for (const char* name : {"Pause", "pause ", " pause", "paus", "pause_all2", "PAUSE_ALL", "",
                             "list\n", "show-in-folder"}) {
        EXPECT_EQ(call(name, {{"id", 1}}),
                  ReplyValue(std::unexpected(fmt::format("Command {} not found", name))))
            << name;
    }
    EXPECT_EQ(status_of(1), Status::queued);
    EXPECT_TRUE(shell.events().empty());
    EXPECT_EQ(testing::read_file(list_path()), before);
}

TEST_F(Dispatcher, UnknownNamesAreLeftToTheShell) {
    Answers answers;
    const Invocation invocation{"Pause", json{{"id", 1}}, answers.reply()};
    // False means that the name was not taken and the reply is still unanswered, which leaves the
    // caller free to answer it. Answering here as well would use up the reply.
    EXPECT_FALSE(invoke_dispatcher(context(), invocation));
    EXPECT_TRUE(answers.values().empty());
    // The same collector serves both calls, so a total of one shows that the unknown name added
    // nothing. The count is read without waiting, so list must have answered before the function
    // returned.
    EXPECT_TRUE(invoke_dispatcher(context(), {"list", json(), answers.reply()}));
    EXPECT_EQ(answers.values().size(), 1u);
}

TEST_F(Dispatcher, RefusesMissingAndIllTypedArgumentsBeforeAnyBodyRuns) {
    put(1, Status::queued);
    const std::string dir = home.downloads().string();
    struct Case {
        const char* command;
        json args;
        const char* expected;
    };
    const Case cases[] = {
        {"pause", json::object(),
         "invalid args `id` for command `pause`: command pause missing required key id"},
        {"pause", json(nullptr),
         "invalid args `id` for command `pause`: command pause missing required key id"},
        {"pause", json::array({1}),
         "invalid args `id` for command `pause`: command pause missing required key id"},
        {"pause", "1",
         "invalid args `id` for command `pause`: command pause missing required key id"},
        {"pause",
         {{"id", "1"}},
         "invalid args `id` for command `pause`: invalid type: string \"1\", expected u64"},
        {"pause",
         {{"id", -1}},
         "invalid args `id` for command `pause`: invalid type: integer `-1`, expected u64"},
        {"pause",
         {{"id", 2.5}},
         "invalid args `id` for command `pause`: invalid type: floating point `2.5`, expected u64"},
        {"pause",
         {{"id", nullptr}},
         "invalid args `id` for command `pause`: invalid type: null, expected u64"},
        {"remove",
         {{"id", 1}},
         "invalid args `deleteFile` for command `remove`: command remove missing required key "
         "deleteFile"},
        {"remove",
         {{"id", 1}, {"deletefile", true}},
         "invalid args `deleteFile` for command `remove`: command remove missing required key "
         "deleteFile"},
        {"remove",
         {{"id", 1}, {"deleteFile", 1}},
         "invalid args `deleteFile` for command `remove`: invalid type: integer `1`, expected a "
         "boolean"},
        {"add",
         {{"url", "http://127.0.0.1:1/a"}, {"dir", dir}, {"connections", 4}},
         "invalid args `when` for command `add`: command add missing required key when"},
        {"add",
         {{"url", 5}, {"connections", "x"}},
         "invalid args `url` for command `add`: invalid type: integer `5`, expected a string"},
        {"set_limits",
         {{"maxActive", "2"}, {"speedLimit", 0}},
         "invalid args `maxActive` for command `set_limits`: invalid type: string \"2\", expected "
         "u64"},
        {"set_limits",
         {{"maxactive", 2}, {"speedLimit", 0}},
         "invalid args `maxActive` for command `set_limits`: command set_limits missing required "
         "key maxActive"},
        {"set_view_prefs",
         {{"sound", true}, {"theme", 5}},
         "invalid args `theme` for command `set_view_prefs`: invalid type: integer `5`, expected a "
         "string"},
        {"set_defaults",
         {{"dir", dir}},
         "invalid args `connections` for command `set_defaults`: command set_defaults missing "
         "required key connections"},
        {"set_schedule", json::object(),
         "invalid args `schedule` for command `set_schedule`: command set_schedule missing "
         "required key schedule"},
        {"set_schedule",
         {{"schedule",
           {{"enabled", true},
            {"start", "02:00"},
            {"days", json::array({true, true, true})},
            {"after", "none"}}}},
         "invalid args `schedule` for command `set_schedule`: invalid length 3, expected an array "
         "of length 7"},
        {"set_schedule",
         {{"schedule",
           {{"enabled", true}, {"start", "02:00"}, {"days", std::vector<bool>(7, true)}}}},
         "invalid args `schedule` for command `set_schedule`: missing field `after`"},
        {"redownload",
         {{"id", true}},
         "invalid args `id` for command `redownload`: invalid type: boolean `true`, expected u64"},
        {"open_file",
         {{"ID", 1}},
         "invalid args `id` for command `open_file`: command open_file missing required key id"},
        {"open_link", json::object(),
         "invalid args `url` for command `open_link`: command open_link missing required key url"},
    };
    save_downloads(shell);
    const std::string list_before = testing::read_file(list_path());
    for (const Case& test : cases) {
        EXPECT_EQ(call(test.command, test.args), ReplyValue(std::unexpected(test.expected)))
            << test.command << " " << test.args.dump();
    }
    EXPECT_EQ(downloads().items.lock()->size(), 1u);
    EXPECT_EQ(status_of(1), Status::queued);
    EXPECT_EQ(testing::read_file(list_path()), list_before);
    EXPECT_FALSE(std::filesystem::exists(prefs_path()));
    EXPECT_TRUE(shell.events().empty());
}

TEST_F(Dispatcher, IgnoresKeysItDoesNotNameAndTakesNullAsNotGiven) {
    put(1, Status::queued);
    // "Id" differs from "id" in case and is ignored like the other extra keys, so item 1 is paused
    // and the 2 has no effect.
    EXPECT_EQ(call("pause", {{"id", 1}, {"app", 3}, {"dl", "x"}, {"Id", 2}, {"extra", {1, 2}}}),
              ReplyValue(nullptr));
    EXPECT_EQ(status_of(1), Status::paused);

    // For these optional arguments null means the same as leaving the key out, unlike the null id
    // that pause refuses as a wrong type.
    const json all_null = {{"showTobri", nullptr},   {"welcomed", nullptr}, {"notify", nullptr},
                           {"closeToTray", nullptr}, {"theme", nullptr},    {"sound", nullptr},
                           {"clipWatch", nullptr}};
    EXPECT_EQ(call("set_view_prefs", all_null), ReplyValue(nullptr));
    EXPECT_EQ(call("set_view_prefs", json::object()), ReplyValue(nullptr));
    // Neither call may have changed a preference, so the reply has to equal the default values
    // with the home's download folder filled in.
    EXPECT_EQ(call("prefs").value(), prefs_to_json(Prefs{.dir = home.downloads()}));
}

TEST_F(Dispatcher, CommandsWithoutArgumentsAcceptAnyArguments) {
    // These commands read no arguments, so the shape is not checked either: null, an array, a bare
    // string and an id of the wrong type all pass.
    for (const json& args : {json(), json::array(), json("x"), json{{"id", "no"}}}) {
        for (const char* name :
             {"list", "prefs", "pause_all", "resume_all", "cancel_after", "app_version"}) {
            EXPECT_TRUE(call(name, args).has_value()) << name << " " << args.dump();
        }
    }
    EXPECT_EQ(call("app_version"), ReplyValue(shell.app_version()));
}

TEST_F(Dispatcher, HandsTheDesktopServiceCommandsToTheirBodies) {
    // The typed pointer is kept because services takes the object over as a shared base, and
    // calls() is read from it at the end.
    auto recording = std::make_shared<testing::RecordingServices>();
    services = recording;
    for (const char* name : {"run_schedule_now", "video_status", "check_update", "enable_video",
                             "tobri_feed", "install_update"}) {
        EXPECT_EQ(call(name, json("any")), ReplyValue(OrderedJson{{"answer", name}}));
    }
    // The answer includes the URL, which shows that the argument reached the body and not just the
    // command name.
    EXPECT_EQ(call("open_link", {{"url", "https://example.invalid/x"}}),
              ReplyValue(OrderedJson{{"answer", "open_link https://example.invalid/x"}}));
    // Six names from the loop and one open_link, with no call lost or made twice.
    EXPECT_EQ(recording->calls().size(), 7u);
}

// `levels` arrays, one inside the other, built without recursion.
json nested_arrays(std::size_t levels) {
    json value = json::array();
    // Starts at 1 because value already is one array: a count of 1 gives [] and a count of 3 gives
    // [[[]]].
    for (std::size_t level = 1; level < levels; ++level) {
        json outer = json::array();
        // Moved, not copied. Copying would walk the whole nesting again at each step, and do so
        // recursively, which tens of thousands of levels could turn into a stack overflow.
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

TEST_F(Dispatcher, RefusesArgumentsNestedTooDeepBeforeAnyBodyRuns) {
    auto recording = std::make_shared<testing::RecordingServices>();
    services = recording;
    put(1, Status::queued);
    const char* too_deep = "invalid args `{}` for command `{}`: recursion limit exceeded";
    for (const char* name : {"pause", "check_update", "install_update"}) {
        // The depth is checked even under a key that the command does not read: pause has a good
        // id here and is still refused because of x. The message names the top-level key that
        // holds the deep value.
        EXPECT_EQ(call(name, {{"id", 1}, {"x", nested_arrays(60'000)}}),
                  ReplyValue(std::unexpected(fmt::format(fmt::runtime(too_deep), "x", name))));
    }
    // With no object around it the outer array is the first level, so 129 is one more than the 128
    // that are taken. There is no key to name, so the message says args, and list is refused
    // although it ignores its arguments.
    EXPECT_EQ(call("list", nested_arrays(129)),
              ReplyValue(std::unexpected(fmt::format(fmt::runtime(too_deep), "args", "list"))));
    EXPECT_EQ(status_of(1), Status::queued);
    EXPECT_TRUE(recording->calls().empty());

    // The argument object and 127 levels below it are the most that is taken.
    EXPECT_EQ(call("pause", {{"id", 1}, {"x", nested_arrays(127)}}), ReplyValue(nullptr));
    EXPECT_EQ(status_of(1), Status::paused);
    EXPECT_TRUE(call("check_update", {{"x", nested_arrays(127)}}).has_value());
}

// A check_update body that waits until the test lets it answer.
class GatedServices final : public testing::RecordingServices {
  public:
    ReplyValue check_update(ShellHandle&) override {
        // Counted before the lock is taken, so started() rises while the body is still held back.
        // The number goes into the answer and tells the two calls apart.
        const int call = ++started_;
        std::unique_lock lock(mutex_);
        // The predicate covers a body that arrives after open(): it sees the flag and returns at
        // once instead of waiting for a notification that has already gone by.
        opened_.wait(lock, [this] { return open_; });
        return OrderedJson{{"call", call}};
    }
    void open() {
        // The flag changes under the mutex, so it cannot slip in between a waiter's check of open_
        // and its going to sleep, where the notification would be missed.
        std::scoped_lock lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    int started() const { return started_; }

  private:
    // Atomic because the test thread polls it without holding mutex_.
    std::atomic<int> started_ = 0;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST_F(Dispatcher, TaskCommandsAnswerLaterEachExactlyOnce) {
    auto gated = std::make_shared<GatedServices>();
    services = gated;
    Answers first;
    Answers second;
    // Has to return while the body is still blocked. If the body ran on this thread the test would
    // hang here, since open() is called further down.
    dispatch_command(context(), {"check_update", json(), first.reply()});
    dispatch_command(context(), {"check_update", json(), second.reply()});
    EXPECT_TRUE(first.values().empty());
    EXPECT_TRUE(second.values().empty());
    // Both bodies must be running before the gate opens. If tasks were run one after the other,
    // the count would stay at 1 and this loop would not end.
    while (gated->started() < 2) {
        std::this_thread::yield();
    }
    gated->open();
    // The counts are final only once the tasks have finished; read earlier, a late or second
    // answer could be missed.
    shell.wait_idle();
    ASSERT_EQ(first.values().size(), 1u);
    ASSERT_EQ(second.values().size(), 1u);
    // The bodies answered with call numbers 1 and 2, in either order, so equal values would mean
    // that one body's answer went to both replies.
    EXPECT_NE(first.values()[0], second.values()[0]);
}

TEST(Reply, DeliversOnlyTheFirstAnswerFromAnyThread) {
    Answers answers;
    const Reply reply = answers.reply();
    std::atomic<int> delivered = 0;
    {
        // The inner block ends by destroying the vector, and a jthread joins when destroyed, so
        // all eight threads are done before the counts are read.
        std::vector<std::jthread> threads;
        for (int index = 0; index < 8; ++index) {
            threads.emplace_back([&, index] {
                // Four threads resolve and four reject the same Reply. Both calls return true just
                // for the one that delivered, so the sum over all threads must be 1, whichever
                // kind wins.
                if (index % 2 == 0 ? reply.resolve(index) : reply.reject("error")) {
                    ++delivered;
                }
            });
        }
    }
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(answers.values().size(), 1u);
    EXPECT_TRUE(reply.answered());
}

} // namespace
} // namespace velmor::manager
