/*
 * Gives manager tests a temporary home, a scripted engine and a shell joined to it, with the
 * download list already loaded. Tests either go through add(), which runs the real add path, or
 * use put() to place an item in the shared list directly. They then look at the items in memory,
 * the saved file, or the events the shell collected.
 */
#pragma once

#include "app/native/manager/add.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/prefs_store.hpp"
#include "platform/file.hpp"
#include "tests/manager/fake_engine.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace velmor::testing {

// A manager on a temporary home with the list loaded, driving a scripted engine.
class ManagerTest : public ::testing::Test {
  protected:
    // The download folder must exist first, and loading records the list path without which saves
    // write nothing.
    ManagerTest() {
        std::filesystem::create_directories(folder());
        manager::load_download_list(downloads(), home.data_dir());
    }
    // Jobs are stopped here, while the engine, the shell and the home are all still alive.
    ~ManagerTest() override { shell.stop_all_and_wait(); }

    manager::Downloads& downloads() { return shell.downloads(); }
    std::filesystem::path folder() const { return home.home() / "Downloads"; }

    void set_max_active(std::uint64_t max_active, bool notify = true) {
        // Starts from the current record, so settings not named here keep their values; dir always
        // moves to the test folder.
        auto record = manager::prefs(shell);
        record.dir = folder();
        record.max_active = max_active;
        record.notify = notify;
        manager::save_prefs(shell, record);
    }

    manager::AddRequest request(const std::string& url,
                                manager::Status status = manager::Status::queued) {
        manager::AddRequest add;
        add.url = url;
        add.dir = folder();
        add.source = "app";
        add.connections = 4;
        add.status = status;
        return add;
    }
    std::uint64_t add(const std::string& url, manager::Status status = manager::Status::queued) {
        // value() throws when the add fails, which ends the test at once.
        return manager::add_download(shell, request(url, status)).value();
    }

    // Puts an item straight into the list, as a loaded downloads.json would.
    void put(std::uint64_t id, manager::Status status,
             const std::function<void(manager::Item&)>& adjust = {}) {
        manager::Item entry;
        entry.id = id;
        entry.url = "http://h/" + std::to_string(id);
        entry.dir = folder();
        entry.status = status;
        entry.connections = 1;
        if (adjust) {
            adjust(entry);
        }
        // Only the list changes: nothing is saved, announced or started until a later call does
        // so.
        downloads().items.lock()->push_back(std::move(entry));
    }

    // Returns a copy made under the lock, so a job changing the item afterwards doesn't affect it.
    std::optional<manager::Item> item(std::uint64_t id) {
        auto items = downloads().items.lock();
        auto found = std::ranges::find(*items, id, &manager::Item::id);
        return found == items->end() ? std::nullopt : std::optional(*found);
    }
    // A missing file gives an empty list, but one that can't be parsed throws.
    std::vector<manager::Item> saved_list() {
        auto text = platform::read_whole_file(home.data_dir() / "downloads.json");
        return text ? manager::visit_item_list(*text).value() : std::vector<manager::Item>{};
    }
    // Fits only tests that expect item events and nothing else, since any other name fails the
    // check.
    std::vector<manager::Item> item_events() {
        std::vector<manager::Item> items;
        for (const auto& event : shell.events()) {
            EXPECT_EQ(event.name, "item");
            auto value = manager::parse_strict(event.payload).value();
            items.push_back(manager::visit_item_map(value).value());
        }
        return items;
    }
    std::size_t running_count() { return downloads().running.lock()->size(); }

    // The order matters: shell is built from engine, and members are destroyed in reverse, so the
    // home outlasts both.
    TempHome home;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    FakeShell shell{engine};
};

} // namespace velmor::testing
