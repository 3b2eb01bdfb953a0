/*
 * Checks which texts load_saved_state accepts as a saved state. Each case is written straight to
 * the state path, without save_saved_state, so that it can hold text the writer would not produce.
 * Loading must then give either the exact state or nullopt, whether the fault lies in the JSON, in
 * the type of a value or in segments that do not cover the file. The small builders above the
 * table supply the valid parts, so that a case can vary one detail.
 */
#include "engine/shared/companion_files.hpp"
#include "engine/shared/resume_state.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

// An expected value of nullopt means that the text must be refused as a whole; there is no partly
// read state.
struct ReadCase {
    const char* name;
    std::string text;
    std::optional<SavedState> expected;
};

// Two segments that cover bytes 0 to 10, the first with 4 of its 6 bytes fetched. This string must
// stay above base_text and the table, which are built from it at start-up.
const std::string base_segments = R"([{"start":0,"pos":4,"end":6},{"start":6,"pos":6,"end":10}])";
const std::string base_text = R"({"url":"http://h/f","total":10,"etag":"\"e\"",)"
                              R"("last_modified":null,"segments":)" +
                              base_segments + "}";

// The value that base_text stands for; both have to change together.
SavedState base_state() {
    return {"http://h/f", 10, "\"e\"", std::nullopt, {{0, 4, 6, false}, {6, 6, 10, false}}};
}

// Only the etag needs clearing, because base_state has no last_modified.
SavedState base_state_without_validators() {
    SavedState state = base_state();
    state.etag.reset();
    return state;
}

// Takes the total as text so that a case can write forms no integer variable could give, such as
// 1e1, 10.0 or a number past 64 bits.
std::string with_total_and_segments(const std::string& total, const std::string& segments) {
    return R"({"url":"u","total":)" + total + R"(,"segments":)" + segments + "}";
}

// Fixes the total at 10, so a case shows just how its segments fit that length.
std::string tiling(const std::string& segments) {
    return with_total_and_segments("10", segments);
}

// Unknown keys are skipped even if repeated, but a known key given twice is refused, as is a total
// that is not a plain whole number; 18446744073709551615 is the largest accepted. Segments may
// come in any order and keep it, but must satisfy start <= pos <= end and cover 0 to total once:
// 0-5, 8-10, 5-8 passes, while 0-4, 5-10 misses byte 4 and fails. White space may surround the
// object, but a byte order mark, a NUL or a second object may not. The deeply nested case is
// otherwise well formed, so its depth alone gets it refused.
const ReadCase read_cases[] = {
    {"WrittenForm", base_text, base_state()},
    {"KeysInAnyOrderValidatorsMissing",
     R"({"segments":)" + base_segments + R"(,"total":10,"url":"http://h/f"})",
     base_state_without_validators()},
    {"UnknownKeysSkippedEvenRepeated",
     R"({"url":"http://h/f","new":{"a":1,"a":[2]},"new":3,"total":10,"etag":"\"e\"",)"
     R"("segments":)" +
         base_segments + "}",
     base_state()},
    {"ActiveInSegmentSkipped",
     R"({"url":"http://h/f","total":10,"etag":"\"e\"","segments":[)"
     R"({"start":0,"active":true,"pos":4,"end":6,"active":"x"},{"start":6,"pos":6,"end":10}]})",
     base_state()},
    {"TrailingWhiteSpace", base_text + " \t\r\n", base_state()},
    {"LeadingWhiteSpace", "\n " + base_text, base_state()},
    {"TrailingOtherCharacter", base_text + "\nx", std::nullopt},
    {"NulAfterTheObject", base_text + std::string(1, '\0') + "not json", std::nullopt},
    {"NestedTwoHundredThousandDeepInAnUnknownKey",
     R"({"url":"u","total":0,"segments":[],"x":)" + std::string(200'000, '[') +
         std::string(200'000, ']') + "}",
     std::nullopt},
    {"TwoObjects", base_text + "{}", std::nullopt},
    {"Empty", "", std::nullopt},
    {"ByteOrderMark", "\xEF\xBB\xBF" + base_text, std::nullopt},
    {"NotAnObject", "[" + base_text + "]", std::nullopt},
    {"TotalMissing", R"({"url":"u","segments":[]})", std::nullopt},
    {"UrlMissing", R"({"total":0,"segments":[]})", std::nullopt},
    {"SegmentsMissing", R"({"url":"u","total":0})", std::nullopt},
    {"TotalRepeated", R"({"url":"u","total":10,"total":10,"segments":)" + base_segments + "}",
     std::nullopt},
    {"UrlRepeated", R"({"url":"u","url":"u","total":0,"segments":[]})", std::nullopt},
    {"EtagRepeated", R"({"url":"u","etag":null,"etag":null,"total":0,"segments":[]})",
     std::nullopt},
    {"SegmentsRepeated", R"({"url":"u","total":0,"segments":[],"segments":[]})", std::nullopt},
    {"SegmentKeyRepeated", tiling(R"([{"start":0,"pos":0,"pos":0,"end":10}])"), std::nullopt},
    {"UrlNotText", R"({"url":1,"total":0,"segments":[]})", std::nullopt},
    {"EtagNotText", R"({"url":"u","total":0,"etag":1,"segments":[]})", std::nullopt},
    {"LastModifiedNotText", R"({"url":"u","total":0,"last_modified":[],"segments":[]})",
     std::nullopt},
    {"SegmentsNotList", R"({"url":"u","total":0,"segments":{}})", std::nullopt},
    {"SegmentNotObject", tiling("[[0,0,10]]"), std::nullopt},
    {"SegmentEndMissing", tiling(R"([{"start":0,"pos":0}])"), std::nullopt},
    {"TotalNegative", with_total_and_segments("-1", "[]"), std::nullopt},
    {"TotalFraction", with_total_and_segments("10.0", base_segments), std::nullopt},
    {"TotalExponent", with_total_and_segments("1e1", base_segments), std::nullopt},
    {"TotalText", with_total_and_segments("\"10\"", base_segments), std::nullopt},
    {"TotalPastSixtyFourBits", with_total_and_segments("18446744073709551616", "[]"), std::nullopt},
    {"TotalLargestSixtyFourBits",
     with_total_and_segments("18446744073709551615",
                             R"([{"start":0,"pos":5,"end":18446744073709551615}])"),
     SavedState{"u", UINT64_MAX, std::nullopt, std::nullopt, {{0, 5, UINT64_MAX, false}}}},
    {"InvalidUtf8InText",
     R"({"url":"a)"
     "\xFF"
     R"(","total":0,"segments":[]})",
     std::nullopt},
    {"InvalidUtf8OutsideText", base_text + "\xC0", std::nullopt},
    {"SplitSegmentsOutOfOrder",
     tiling(R"([{"start":0,"pos":2,"end":5},{"start":5,"pos":7,"end":10}])"),
     SavedState{"u", 10, std::nullopt, std::nullopt, {{0, 2, 5, false}, {5, 7, 10, false}}}},
    {"SegmentsAppendedBySplit",
     tiling(R"([{"start":0,"pos":2,"end":5},{"start":8,"pos":9,"end":10},)"
            R"({"start":5,"pos":5,"end":8}])"),
     SavedState{"u",
                10,
                std::nullopt,
                std::nullopt,
                {{0, 2, 5, false}, {8, 9, 10, false}, {5, 5, 8, false}}}},
    {"NothingToFetchForEmptyFile", with_total_and_segments("0", "[]"),
     SavedState{"u", 0, std::nullopt, std::nullopt, {}}},
    {"NoSegmentsForNonEmptyFile", tiling("[]"), std::nullopt},
    {"GapBetweenSegments", tiling(R"([{"start":0,"pos":0,"end":4},{"start":5,"pos":5,"end":10}])"),
     std::nullopt},
    {"GapAtStart", tiling(R"([{"start":1,"pos":1,"end":10}])"), std::nullopt},
    {"OverlappingSegments", tiling(R"([{"start":0,"pos":0,"end":6},{"start":5,"pos":5,"end":10}])"),
     std::nullopt},
    {"SameSegmentTwice", tiling(R"([{"start":0,"pos":0,"end":10},{"start":0,"pos":0,"end":10}])"),
     std::nullopt},
    {"StartPastPos", tiling(R"([{"start":0,"pos":0,"end":5},{"start":5,"pos":4,"end":10}])"),
     std::nullopt},
    {"PosPastEnd", tiling(R"([{"start":0,"pos":6,"end":5},{"start":5,"pos":5,"end":10}])"),
     std::nullopt},
    {"EndPastTotal", tiling(R"([{"start":0,"pos":0,"end":11}])"), std::nullopt},
    {"EndShortOfTotal", tiling(R"([{"start":0,"pos":0,"end":9}])"), std::nullopt},
};

// Keeps failure output to the case's name; one case holds 400,000 brackets.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class StateReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StateReading, AcceptsExactlyTheWellFormedStates) {
    testing::TempDir folder;
    const auto target = folder / "file.bin";
    // Writes to the path that loading derives from the same target, so the two must agree on the
    // suffix.
    testing::write_file(state_path(target), GetParam().text);

    EXPECT_EQ(load_saved_state(target), GetParam().expected);
}

// The name in each case becomes part of the test's name and has to be unique in the table.
INSTANTIATE_TEST_SUITE_P(Cases, StateReading, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file gives the same nullopt as a malformed one, so a caller cannot tell the two apart
// from the result.
TEST(StateReading, MissingFileGivesNoState) {
    testing::TempDir folder;
    EXPECT_EQ(load_saved_state(folder / "file.bin"), std::nullopt);
}

} // namespace
} // namespace velmor::engine
