#include "app/native/manager/add.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "platform/file.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/support/test_server.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <ranges>

namespace velmor::manager {
namespace {

namespace fs = std::filesystem;

std::vector<Status> saved_statuses(const fs::path& list) {
    std::vector<Status> statuses;
    const auto items = visit_item_list(platform::read_whole_file(list).value()).value();
    for (const auto& item : items) {
        statuses.push_back(item.status);
    }
    return statuses;
}

TEST(EndToEnd, ThreeDownloadsWithTwoAtATime) {
    testing::TempHome home;
    testing::TestServer server;
    testing::FakeShell shell(real_engine());
    const auto folder = home.downloads();
    fs::create_directories(folder);
    load_download_list(shell.downloads(), home.data_dir());
    auto record = prefs(shell);
    record.max_active = 2;
    save_prefs(shell, record);

    const struct {
        const char* name;
        std::size_t size;
    } files[] = {{"a.bin", 300'000}, {"b.bin", 1'000'000}, {"c.bin", 300'000}};
    std::vector<testing::Body> bodies;
    for (std::size_t n = 0; n < std::size(files); ++n) {
        bodies.push_back(testing::random_body(files[n].size, n + 1));
        testing::Route route;
        route.body = bodies.back();
        route.bytes_per_second = 1'000'000;
        server.route(std::string("/") + files[n].name, route);
    }

    const auto list = home.data_dir() / "downloads.json";
    const std::vector<std::vector<Status>> saved_after_add = {
        {Status::downloading},
        {Status::downloading, Status::downloading},
        {Status::downloading, Status::downloading, Status::queued},
    };
    for (std::size_t n = 0; n < std::size(files); ++n) {
        AddRequest request;
        request.url = server.url(std::string("/") + files[n].name);
        request.dir = folder;
        request.source = "app";
        request.connections = 4;
        EXPECT_EQ(add_download(shell, request).value(), n + 1);
        EXPECT_EQ(saved_statuses(list), saved_after_add[n]);
    }
    shell.wait_idle();

    // In the order of the events, never more than two run, and the third starts only
    // after one of the first two has ended.
    std::map<std::uint64_t, Status> status_of;
    std::size_t most_running = 0;
    bool one_ended = false;
    for (const auto& event : shell.events()) {
        const auto item = visit_item_map(parse_strict(event.payload).value()).value();
        if (item.id == 3 && item.status == Status::downloading) {
            EXPECT_TRUE(one_ended);
        }
        one_ended = one_ended || item.status == Status::done;
        status_of[item.id] = item.status;
        most_running = std::max<std::size_t>(
            most_running, std::ranges::count(status_of | std::views::values, Status::downloading));
    }
    EXPECT_EQ(most_running, 2u);

    const auto saved = visit_item_list(platform::read_whole_file(list).value()).value();
    ASSERT_EQ(saved.size(), 3u);
    for (std::size_t n = 0; n < std::size(files); ++n) {
        EXPECT_EQ(saved[n].status, Status::done);
        EXPECT_EQ(saved[n].output, folder / files[n].name);
        EXPECT_EQ(saved[n].total, files[n].size);
        EXPECT_EQ(saved[n].done, files[n].size);
        EXPECT_EQ(platform::read_whole_file(folder / files[n].name).value(), *bodies[n]);
        EXPECT_FALSE(fs::exists(folder / (std::string(files[n].name) + ".part")));
        EXPECT_FALSE(fs::exists(folder / (std::string(files[n].name) + ".vlm")));
    }
    EXPECT_EQ(shell.notifications().size(), 3u);
    EXPECT_EQ(shell.batch_checks(), 3);
}

} // namespace
} // namespace velmor::manager
