/*
 * Runs migrate_legacy_data on a fresh temporary home for each case and compares the data folder
 * with what the table expects. The legacy folder gets the files the case asks for, the data folder
 * may already hold its own, and content() reads them back after the call. A separate test covers a
 * legacy folder with nothing in it.
 */
#include "app/native/manager/legacy_data.hpp"
#include "platform/file.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/support/file_text.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace velmor::manager {
namespace {

namespace fs = std::filesystem;

// A file that can't be read gives nullopt, so the checks tell an absent file from an empty one.
std::optional<std::string> content(const fs::path& path) {
    auto text = platform::read_whole_file(path);
    return text ? std::optional(*text) : std::nullopt;
}

TEST(LegacyData, CopyCases) {
    // A list already in the data folder stops the whole copy: with D there, the legacy prefs P
    // stay behind too. Existing prefs block only the prefs, so L is copied while Q stays.
    const struct {
        const char* name;
        std::optional<std::string> legacy_list, legacy_prefs, data_list, data_prefs;
        std::optional<std::string> list_after, prefs_after;
    } cases[] = {
        {"both copied", "L", "P", std::nullopt, std::nullopt, "L", "P"},
        {"only prefs in legacy", std::nullopt, "P", std::nullopt, std::nullopt, std::nullopt, "P"},
        {"list already there", "L", "P", "D", std::nullopt, "D", std::nullopt},
        {"own prefs kept", "L", "P", std::nullopt, "Q", "L", "Q"},
        {"no legacy folder", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        testing::TempHome home;
        const auto legacy = home.legacy_dir();
        const auto data = home.data_dir();
        if (c.legacy_list || c.legacy_prefs || c.list_after) {
            fs::create_directories(legacy);
        }
        if (c.legacy_list) {
            testing::write_file(legacy / "downloads.json", *c.legacy_list);
        }
        if (c.legacy_prefs) {
            testing::write_file(legacy / "prefs.json", *c.legacy_prefs);
        }
        if (c.data_list) {
            testing::write_file(data / "downloads.json", *c.data_list);
        }
        if (c.data_prefs) {
            testing::write_file(data / "prefs.json", *c.data_prefs);
        }
        migrate_legacy_data(data);
        EXPECT_EQ(content(data / "downloads.json"), c.list_after) << c.name;
        EXPECT_EQ(content(data / "prefs.json"), c.prefs_after) << c.name;
        // The legacy list must survive, since it is copied and not moved.
        EXPECT_EQ(content(legacy / "downloads.json"), c.legacy_list) << c.name;
        // The mode matters only for a list the migration wrote itself, not for one the test put
        // there.
        if (c.list_after && !c.data_list) {
            EXPECT_EQ(fs::status(data / "downloads.json").permissions(),
                      fs::perms::owner_read | fs::perms::owner_write)
                << c.name;
        }
    }
}

TEST(LegacyData, LegacyFolderCreatesTheDataFolder) {
    testing::TempHome home;
    fs::create_directories(home.legacy_dir());
    migrate_legacy_data(home.data_dir());
    EXPECT_EQ(fs::status(home.data_dir()).permissions(), fs::perms::owner_all);
}

} // namespace
} // namespace velmor::manager
