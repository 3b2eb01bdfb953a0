/*
 * Tests preferences in two layers. The PrefsJson tests turn text into a record and back without
 * touching a disk, using read() for the strict parse and the field checks. The PrefsStore tests go
 * through prefs() and save_prefs() on a temporary home, where the first read fills a cache that
 * later reads use and that saves replace. Bad files, missing folders and failed writes must still
 * leave a usable record.
 */
#include "app/native/manager/prefs_store.hpp"
#include "platform/file.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/golden.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/support/file_text.hpp"

#include <gtest/gtest.h>

namespace velmor::manager {
namespace {

namespace fs = std::filesystem;

// Failure in either stage comes back as the same kind of error: broken JSON from the parse,
// missing or ill-typed fields from the visit. The key predicate goes to the parse, which is where
// repeated keys can still be seen.
Read<Prefs> read(const std::string& text) {
    auto value = parse_strict(text, is_prefs_key);
    if (!value) {
        return std::unexpected(value.error());
    }
    return visit_prefs(*value);
}

TEST(PrefsJson, DefaultPrettyFormMatchesGoldenFile) {
    Prefs record;
    record.dir = "/dl";
    // The pretty form goes to the file and is compared with a stored copy; the reply form is the
    // compact one below. Key order counts in both.
    EXPECT_EQ(pretty_text(prefs_to_json(record)).value(), testing::golden("prefs_default.json"));
    EXPECT_EQ(prefs_reply_json(record).value(),
              R"({"dir":"/dl","connections":8,"max_active":3,"speed_limit":0,)"
              R"("schedule":{"enabled":false,"start":"02:00","stop":null,)"
              R"("days":[true,true,true,true,true,true,true],"after":"none"},)"
              R"("show_tobri":true,"welcomed":false,"notify":true,"close_to_tray":true,)"
              R"("tray_hint_shown":false,"theme":"system","sound":true,"clip_watch":true})");
}

// These are the two required keys, as the table below shows; everything else takes its default.
TEST(PrefsJson, DirAndConnectionsAloneGiveDefaults) {
    Prefs expected;
    expected.dir = "/x";
    expected.connections = 4;
    EXPECT_EQ(read(R"({"dir":"/x","connections":4})").value(), expected);
}

TEST(PrefsJson, ReadingRules) {
    // Absent and null differ: a missing theme takes the default, a null one fails the record. In a
    // schedule only stop may be absent or null, and days needs exactly seven entries. A repeated
    // key fails at the top level and inside schedule, but not inside an unknown key. The array
    // form of a schedule lists enabled, start, stop, days and after in that order. Numbers are
    // checked for type and not for sense, so 0 connections reads while 8.0 does not.
    const struct {
        const char* name;
        std::string text;
        bool reads;
    } cases[] = {
        {"unknown key", R"({"dir":"/x","connections":4,"zoom":[1,{}]})", true},
        {"key repeated inside an unknown key",
         R"({"dir":"/x","connections":4,"zoom":{"a":1,"a":{"dir":1,"dir":2}}})", true},
        {"odd theme and zero limits",
         R"({"dir":"/x","connections":0,"max_active":0,"theme":"pink"})", true},
        {"schedule without stop",
         R"({"dir":"/x","connections":4,"schedule":{"enabled":true,)"
         R"("start":"1","days":[true,true,true,true,true,true,true],)"
         R"("after":"none"}})",
         true},
        {"schedule as array",
         R"({"dir":"/x","connections":4,"schedule":[true,"1",null,)"
         R"([true,true,true,true,true,true,true],"none"]})",
         true},
        {"no connections", R"({"dir":"/x"})", false},
        {"no dir", R"({"connections":4})", false},
        {"connections 8.0", R"({"dir":"/x","connections":8.0})", false},
        {"schedule without after",
         R"({"dir":"/x","connections":4,"schedule":{"enabled":true,)"
         R"("start":"1","days":[true,true,true,true,true,true,true]}})",
         false},
        {"six days",
         R"({"dir":"/x","connections":4,"schedule":{"enabled":true,"start":"1",)"
         R"("days":[true,true,true,true,true,true],"after":"none"}})",
         false},
        {"null theme", R"({"dir":"/x","connections":4,"theme":null})", false},
        {"null notify", R"({"dir":"/x","connections":4,"notify":null})", false},
        {"null schedule start",
         R"({"dir":"/x","connections":4,"schedule":{"enabled":true,)"
         R"("start":null,"days":[true,true,true,true,true,true,true],)"
         R"("after":"none"}})",
         false},
        {"key twice", R"({"dir":"/x","connections":4,"sound":true,"sound":false})", false},
        {"key twice in schedule",
         R"({"dir":"/x","connections":4,"schedule":{"enabled":true,)"
         R"("enabled":true,"start":"1",)"
         R"("days":[true,true,true,true,true,true,true],"after":"n"}})",
         false},
        {"trailing text", R"({"dir":"/x","connections":4} x)", false},
        {"NUL after the object", std::string(R"({"dir":"/x","connections":4})") + '\0' + " x",
         false},
        {"nested 200,000 deep in an unknown key",
         R"({"dir":"/x","connections":4,"zoom":)" + std::string(200'000, '[') +
             std::string(200'000, ']') + "}",
         false},
    };
    for (const auto& c : cases) {
        // Only success or failure is compared; the values read are checked in other tests.
        EXPECT_EQ(read(c.text).has_value(), c.reads) << c.name;
    }
}

class PrefsStore : public ::testing::Test {
  protected:
    void write_prefs(const std::string& text) {
        testing::write_file(home.data_dir() / "prefs.json", text);
    }
    std::string read_prefs_file() {
        // The marker shows a missing file as a plain mismatch in the comparison.
        return platform::read_whole_file(home.data_dir() / "prefs.json").value_or("<none>");
    }

    testing::TempHome home;
    testing::FakeShell shell;
};

TEST_F(PrefsStore, MissingFileGivesTheFallbackRecordWithoutWritingIt) {
    const auto record = prefs(shell);
    EXPECT_EQ(record.dir, home.downloads());
    EXPECT_EQ(record.connections, 8u);
    EXPECT_EQ(record.max_active, 3u);
    EXPECT_EQ(record.schedule, schedule_default());
    // Reading alone must not leave a file behind; only a save does.
    EXPECT_FALSE(fs::exists(home.data_dir() / "prefs.json"));
}

TEST_F(PrefsStore, UnreadableFileGivesTheFallbackRecord) {
    // The dir is a real folder, so the null theme is the only thing wrong. One bad field drops the
    // whole record: connections is 8 from the fallback, not the 4 in the file.
    write_prefs(R"({"dir":")" + home.home().string() + R"(","connections":4,"theme":null})");
    EXPECT_EQ(prefs(shell).connections, 8u);
}

// Unlike a field of the wrong type, a folder that no longer exists replaces only dir; the other
// four values come from the file.
TEST_F(PrefsStore, DeletedDirFallsBackAloneAndKeepsTheOtherSettings) {
    write_prefs(R"({"dir":"/no/such/folder","connections":5,"max_active":2,"theme":"dark",)"
                R"("notify":false})");
    const auto record = prefs(shell);
    EXPECT_EQ(record.dir, home.downloads());
    EXPECT_EQ(record.connections, 5u);
    EXPECT_EQ(record.max_active, 2u);
    EXPECT_EQ(record.theme, "dark");
    EXPECT_FALSE(record.notify);
}

TEST_F(PrefsStore, ADirWithANulByteIsNoFolder) {
    // The JSON escape becomes a real NUL byte in the string. A system call would stop reading
    // there and see /tmp, an existing folder, so the path has to be refused before it is looked
    // up.
    write_prefs(R"({"dir":"/tmp\u0000/../etc","connections":5})");
    const auto record = prefs(shell);
    EXPECT_EQ(record.dir, home.downloads());
    EXPECT_EQ(record.connections, 5u);
}

TEST_F(PrefsStore, FirstReadSetsTheSpeedLimitAndIsCached) {
    write_prefs(R"({"dir":")" + home.home().string() +
                R"(","connections":4,"speed_limit":1048576})");
    EXPECT_EQ(prefs(shell).speed_limit, 1048576u);
    // The first read also hands the limit to the shared limiter, so a stored limit applies without
    // a save.
    EXPECT_EQ(shell.downloads().limiter->rate(), 1048576u);

    // Changing the file behind the manager's back shows the cache: connections stays 4, not 9.
    write_prefs(R"({"dir":")" + home.home().string() + R"(","connections":9})");
    EXPECT_EQ(prefs(shell).connections, 4u);
}

TEST_F(PrefsStore, SaveWritesPrettyPrivateFileCreatingTheFolder) {
    Prefs record;
    record.dir = "/dl";
    save_prefs(shell, record);
    EXPECT_EQ(read_prefs_file(), testing::golden("prefs_default.json"));
    // The temporary file must be gone once the save is done.
    EXPECT_FALSE(fs::exists(home.data_dir() / "prefs.json.tmp"));
    EXPECT_EQ(fs::status(home.data_dir()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(home.data_dir() / "prefs.json").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // Answered from the cache that the save filled, so the record comes back whole, dir included.
    EXPECT_EQ(prefs(shell), record);
}

TEST_F(PrefsStore, UnwritableRecordKeepsTheFileButChangesTheCache) {
    Prefs good;
    good.dir = "/dl";
    save_prefs(shell, good);
    Prefs bad = good;
    // 0xFF can't occur in UTF-8, so the record can't be written as JSON. The file keeps the good
    // record while the running program uses the new one, and the two differ until a later save
    // succeeds.
    bad.dir = "/dl/\xff";
    save_prefs(shell, bad);
    EXPECT_EQ(read_prefs_file(), testing::golden("prefs_default.json"));
    EXPECT_EQ(prefs(shell).dir, bad.dir);
}

TEST_F(PrefsStore, WithoutADataFolderSaveChangesOnlyTheCache) {
    // Must come before the first prefs() call, because the fallback record is cached from then on.
    home.set("HOME", std::nullopt);
    // With no home to build a download folder from, the fallback is the current directory.
    EXPECT_EQ(prefs(shell).dir, ".");
    Prefs record;
    record.dir = "/dl";
    record.welcomed = true;
    save_prefs(shell, record);
    // The save had no file to write, yet the change holds for as long as this shell lives.
    EXPECT_TRUE(prefs(shell).welcomed);
    EXPECT_FALSE(fs::exists(home.data_dir()));
}

} // namespace
} // namespace velmor::manager
