/*
 * Checks the files kept beside a download target: the saved state (.vlm), the partial data (.part)
 * and the names they block. Saving writes the state to a .vlm.tmp file and then moves it over the
 * old one, so the tests make each of the two steps fail in turn and look at what stays on disk.
 * Further tests cover when a saved state may be resumed, when a target name is free and how the
 * partial file is created. Each test that touches the disk works in a temporary folder of its own.
 */
#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
#include "platform/file.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

namespace fs = std::filesystem;

// A failed read gives a marker text, so the comparison fails with a readable message instead of
// using a missing value.
std::string content_of(const fs::path& path) {
    return platform::read_whole_file(path).value_or("<unreadable>");
}

// Two halves of 5242880 bytes: the first has fetched 4096 bytes and is active, the second has its
// pos at its start and so has fetched nothing. The active flag is set so that the tests can show
// it is not stored.
SavedState two_pieces_without_validators() {
    return {"URL",
            10485760,
            std::nullopt,
            std::nullopt,
            {{0, 4096, 5242880, true}, {5242880, 5242880, 10485760, false}}};
}

// The suffix is added after the existing extension and does not replace it; a relative path stays
// relative.
TEST(CompanionFiles, AppendTheSuffixToTheLastComponentAsText) {
    EXPECT_EQ(append_path_suffix("/dl/a.zip", ".tmp"), fs::path("/dl/a.zip.tmp"));
    EXPECT_EQ(part_path("/dl/a.zip"), fs::path("/dl/a.zip.part"));
    EXPECT_EQ(state_path("a.zip"), fs::path("a.zip.vlm"));
}

TEST(SaveState, WritesCompactJsonInFieldOrderWithoutActiveOrLineFeed) {
    testing::TempDir folder;
    const auto target = folder / "a.zip";

    ASSERT_TRUE(save_saved_state(target, two_pieces_without_validators()));

    // Compared as exact text, so a change in key order, spacing or the writing of null for an
    // absent validator fails here.
    EXPECT_EQ(content_of(state_path(target)),
              R"({"url":"URL","total":10485760,"etag":null,"last_modified":null,"segments":[)"
              R"({"start":0,"pos":4096,"end":5242880},)"
              R"({"start":5242880,"pos":5242880,"end":10485760}]})");
    EXPECT_FALSE(platform::path_exists(append_path_suffix(state_path(target), ".tmp")));
}

TEST(SaveState, EscapesOnlyWhatJsonRequires) {
    testing::TempDir folder;
    const auto target = folder / "a.zip";
    // The url holds a quote, a backslash followed by n, a real line feed and the control character
    // 1, which need escapes, and then a slash, Arabic letters and a delete character, which are
    // written as they are.
    SavedState state{"q\"b\\n\nc\x01/ملف\x7F", 0, "W/\"é\"", "Tue, 01 Jan 2030", {}};

    ASSERT_TRUE(save_saved_state(target, state));

    // The delete character sits in an ordinary literal because a raw string does not interpret
    // escapes.
    EXPECT_EQ(content_of(state_path(target)),
              R"({"url":"q\"b\\n\nc\u0001/ملف)"
              "\x7F"
              R"(","total":0,"etag":"W/\"é\"","last_modified":"Tue, 01 Jan 2030","segments":[]})");
    EXPECT_EQ(load_saved_state(target), state);
}

TEST(SaveState, RoundTripsAndReadsEveryPieceInactive) {
    testing::TempDir folder;
    const auto target = folder / "a.zip";
    SavedState state = two_pieces_without_validators();
    state.etag = "\"abc\"";

    ASSERT_TRUE(save_saved_state(target, state));

    // The first piece was saved as active but is read back inactive, so the expected value has to
    // change before the comparison.
    state.segments[0].active = false;
    EXPECT_EQ(load_saved_state(target), state);
}

TEST(SaveState, WriteFailureKeepsThePreviousStateFile) {
    testing::TempDir folder;
    const auto target = folder / "a.zip";
    testing::write_file(state_path(target), "old");
    // A folder in the place of the temporary file makes the first step fail before the old state
    // is touched.
    fs::create_directory(append_path_suffix(state_path(target), ".tmp"));

    const auto saved = save_saved_state(target, two_pieces_without_validators());

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().alternate(), "كتابة ملف الحالة: Is a directory (os error 21)");
    EXPECT_EQ(content_of(state_path(target)), "old");
}

TEST(SaveState, WriteFailureInMissingFolder) {
    testing::TempDir folder;
    // Saving does not create the missing parent folder.
    const auto saved = save_saved_state(folder / "missing" / "a.zip", {});

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().alternate(),
              "كتابة ملف الحالة: No such file or directory (os error 2)");
}

TEST(SaveState, MoveFailureLeavesTheTemporaryFileAndALaterSaveOverwritesIt) {
    testing::TempDir folder;
    const auto target = folder / "a.zip";
    const auto temporary = append_path_suffix(state_path(target), ".tmp");
    // The state path becomes a folder with a file in it, so writing the temporary file succeeds
    // and only the move over that path fails.
    testing::write_file(state_path(target) / "blocker", "");
    SavedState first = two_pieces_without_validators();
    first.segments[0].active = false;

    const auto failed = save_saved_state(target, first);

    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().plain(), "استبدال ملف الحالة");
    // One link is the context text, the other the cause from the failed move.
    EXPECT_EQ(failed.error().links().size(), 2u);
    EXPECT_TRUE(platform::path_exists(temporary));

    fs::remove_all(state_path(target));
    SavedState second = first;
    // A different pos tells the second state from the one left in the temporary file, so reading
    // 5000 back shows that the leftover was overwritten.
    second.segments[0].pos = 5000;
    ASSERT_TRUE(save_saved_state(target, second));
    EXPECT_FALSE(platform::path_exists(temporary));
    EXPECT_EQ(load_saved_state(target), second);
}

TEST(RemoveState, DeletesTheStateFileAndIgnoresAMissingOne) {
    testing::TempDir folder;
    const auto target = folder / "a.zip";
    ASSERT_TRUE(save_saved_state(target, {}));

    remove_saved_state(target);
    EXPECT_FALSE(platform::path_exists(state_path(target)));
    // Removing again has nothing to delete and must simply return.
    remove_saved_state(target);
}

TEST(CloneStateTemplate, CopiesEveryField) {
    SavedState state = two_pieces_without_validators();
    state.last_modified = "yesterday";
    SavedState copy = clone_state_template(state);
    // Clearing the original shows that the copy holds segments of its own.
    state.segments.clear();

    EXPECT_EQ(copy.segments.size(), 2u);
    EXPECT_EQ(copy.last_modified, "yesterday");
}

// Pairs what the saved state recorded with what the server reports now; partial_length is the size
// of the .part file, or nullopt for no such file.
struct ResumeCase {
    const char* name;
    std::optional<std::string> saved_etag;
    std::optional<std::string> saved_last_modified;
    std::optional<std::string> probe_etag;
    std::optional<std::string> probe_last_modified;
    std::uint64_t server_total;
    std::optional<std::uint64_t> partial_length;
    bool expected;
};

// ETags decide if both sides have one, compared exactly, so a W/ prefix or other letter case
// counts as a change. Otherwise Last-Modified decides if both sides have it, and with no pair to
// compare the validators do not object. Independently of that, the server's total must equal the
// saved 100 and the partial file must be exactly that long: 99 and 101 both refuse.
const ResumeCase resume_cases[] = {
    {"NoValidatorsAnywhere", {}, {}, {}, {}, 100, 100, true},
    {"SameEtag", "\"x\"", {}, "\"x\"", {}, 100, 100, true},
    {"OtherEtag", "\"x\"", {}, "\"y\"", {}, 100, 100, false},
    {"WeakPrefixDiffers", "\"x\"", {}, "W/\"x\"", {}, 100, 100, false},
    {"EtagLetterCaseDiffers", "\"ab\"", {}, "\"AB\"", {}, 100, 100, false},
    {"EtagDecidesOverLastModified", "\"x\"", "Mon", "\"x\"", "Tue", 100, 100, true},
    {"NoProbeEtagFallsToSameLastModified", "\"x\"", "Mon", {}, "Mon", 100, 100, true},
    {"NoProbeEtagFallsToOtherLastModified", "\"x\"", "Mon", {}, "Tue", 100, 100, false},
    {"ValidatorsOnOneSideOnly", "\"x\"", {}, {}, "Tue", 100, 100, true},
    {"TotalChanged", {}, {}, {}, {}, 101, 100, false},
    {"PartialOneByteShort", {}, {}, {}, {}, 100, 99, false},
    {"PartialLonger", {}, {}, {}, {}, 100, 101, false},
    {"PartialMissing", {}, {}, {}, {}, 100, std::nullopt, false},
};

void PrintTo(const ResumeCase& c, std::ostream* out) {
    *out << c.name;
}

class CanResume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(CanResume, ComparesValidatorsTotalAndPartialLength) {
    const ResumeCase& c = GetParam();
    testing::TempDir folder;
    const auto partial = folder / "a.zip.part";
    if (c.partial_length) {
        testing::write_file(partial, std::string(*c.partial_length, 'x'));
    }
    const SavedState state{"u", 100, c.saved_etag, c.saved_last_modified, {{0, 0, 100, false}}};

    EXPECT_EQ(can_resume(state, c.probe_etag, c.probe_last_modified, c.server_total, partial),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CanResume, ::testing::ValuesIn(resume_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FreeNameCase {
    const char* name;
    const char* existing; // empty for nothing
    bool free;
};

class NameIsFree : public ::testing::TestWithParam<FreeNameCase> {};

TEST_P(NameIsFree, IsTakenByTheTargetOrAnyCompanion) {
    testing::TempDir folder;
    if (*GetParam().existing != '\0') {
        testing::write_file(folder / GetParam().existing, "");
    }
    EXPECT_EQ(name_is_free(folder / "a.zip"), GetParam().free);
}

// A leftover .vlm.tmp does not block the name, since a later save overwrites it.
const FreeNameCase free_name_cases[] = {
    {"Nothing", "", true},
    {"TheTarget", "a.zip", false},
    {"ItsPartialFile", "a.zip.part", false},
    {"ItsState", "a.zip.vlm", false},
    {"ALeftoverTemporaryStateOnly", "a.zip.vlm.tmp", true},
    {"ItsWorkFolder", "a.zip.parts", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, NameIsFree, ::testing::ValuesIn(free_name_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NameIsFree, DirectoryAtTheNameCountsAsTaken) {
    testing::TempDir folder;
    fs::create_directory(folder / "a.zip");
    EXPECT_FALSE(name_is_free(folder / "a.zip"));
}

// The second call must fail with the system's "File exists" error and leave the four bytes written
// through the first handle, so an existing partial file is neither reused nor emptied.
TEST(CreateFreshPart, CreatesThePartialFileOnlyWhenNothingHasItsName) {
    testing::TempDir folder;
    const auto target = folder / "a.zip";

    auto created = create_fresh_part(target);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->write_at("data", 0));
    EXPECT_EQ(content_of(part_path(target)), "data");

    const auto again = create_fresh_part(target);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "File exists (os error 17)");
    EXPECT_EQ(content_of(part_path(target)), "data");
}

TEST(CreateFreshPart, RefusesADanglingLinkInsteadOfFollowingIt) {
    testing::TempDir folder;
    const auto target = folder / "a.zip";
    // The link's target does not exist, so a creation that followed the link would make a file at
    // "elsewhere".
    fs::create_symlink(folder / "elsewhere", part_path(target));

    EXPECT_FALSE(create_fresh_part(target));
    EXPECT_FALSE(platform::path_exists(folder / "elsewhere"));
}

} // namespace
} // namespace velmor::engine
