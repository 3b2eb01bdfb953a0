/*
 * Checks how the JSON arguments of a command become typed values. get() takes a typed key such as
 * Count or Text and gives either the value or a message that names the key, the command and the
 * reason. decode() reads several keys in order into a tuple and stops at the first failure.
 * Messages are compared in full, so a change of wording fails here.
 */
#include "app/native/manager/command_args.hpp"

#include <gtest/gtest.h>

namespace velmor::manager {
namespace {

using nlohmann::json;

// Builds the part that all refusals in the table share, so a row spells out only its reason.
std::string invalid_id(std::string_view reason) {
    return "invalid args `id` for command `pause`: " + std::string(reason);
}

TEST(CommandArgs, CountTakesOnlyNonNegativeIntegers) {
    struct Case {
        const char* args;
        std::expected<std::uint64_t, std::string> expected;
    };
    // The largest value, 2^64 - 1, must come through exactly. 5.0 is refused although it is whole,
    // because the parser stores it as floating point. Key names match by exact case, so `Id`
    // leaves `id` missing, and arguments that are an array or null also read as a missing key.
    const Case cases[] = {
        {R"({"id":5})", 5},
        {R"({"id":0})", 0},
        {R"({"id":18446744073709551615})", 18446744073709551615ull},
        {R"({"id":5,"app":1,"dl":"x","ID":2})", 5},
        {R"({})", std::unexpected(invalid_id("command pause missing required key id"))},
        {R"({"Id":5})", std::unexpected(invalid_id("command pause missing required key id"))},
        {R"([5])", std::unexpected(invalid_id("command pause missing required key id"))},
        {R"(null)", std::unexpected(invalid_id("command pause missing required key id"))},
        {R"({"id":"5"})", std::unexpected(invalid_id(R"(invalid type: string "5", expected u64)"))},
        {R"({"id":-1})", std::unexpected(invalid_id("invalid type: integer `-1`, expected u64"))},
        {R"({"id":2.5})",
         std::unexpected(invalid_id("invalid type: floating point `2.5`, expected u64"))},
        {R"({"id":5.0})",
         std::unexpected(invalid_id("invalid type: floating point `5.0`, expected u64"))},
        {R"({"id":1e30})",
         std::unexpected(invalid_id("invalid type: floating point `1e+30`, expected u64"))},
        {R"({"id":null})", std::unexpected(invalid_id("invalid type: null, expected u64"))},
        {R"({"id":true})",
         std::unexpected(invalid_id("invalid type: boolean `true`, expected u64"))},
        {R"({"id":[1]})", std::unexpected(invalid_id("invalid type: sequence, expected u64"))},
        {R"({"id":{}})", std::unexpected(invalid_id("invalid type: map, expected u64"))},
    };
    for (const Case& test : cases) {
        const json args = json::parse(test.args);
        EXPECT_EQ(CommandArgs("pause", args).get(Count{"id"}), test.expected) << test.args;
    }
}

TEST(CommandArgs, TextAndFlagRefuseOtherTypesAndNull) {
    const json args = json::parse(R"({"url":7,"deleteFile":"yes","when":null,"on":false})");
    const CommandArgs reader("add", args);
    EXPECT_EQ(reader.get(Text{"url"}).error(),
              "invalid args `url` for command `add`: invalid type: integer `7`, expected a string");
    // For a required key, null is a wrong type and not a missing key, so the message differs from
    // that of an absent one.
    EXPECT_EQ(reader.get(Text{"when"}).error(),
              "invalid args `when` for command `add`: invalid type: null, expected a string");
    EXPECT_EQ(reader.get(Flag{"deleteFile"}).error(),
              "invalid args `deleteFile` for command `add`: invalid type: string \"yes\", "
              "expected a boolean");
    // This compares the value held, so an error could not pass for false.
    EXPECT_EQ(reader.get(Flag{"on"}), false);
}

TEST(CommandArgs, OptionalKeysTakeNullOrAbsenceAsNotGiven) {
    const json args = json::parse(R"({"sound":null,"theme":"dark","notify":false,"welcomed":1})");
    const CommandArgs reader("set_view_prefs", args);
    // Null and absence both give nullopt, which is a success. A given false must stay distinct
    // from that, as `notify` shows, and a wrong type is still an error.
    EXPECT_EQ(reader.get(OptionalFlag{"sound"}).value(), std::nullopt);
    EXPECT_EQ(reader.get(OptionalFlag{"clipWatch"}).value(), std::nullopt);
    EXPECT_EQ(reader.get(OptionalFlag{"notify"}).value(), false);
    EXPECT_EQ(reader.get(OptionalText{"theme"}).value(), "dark");
    EXPECT_EQ(reader.get(OptionalFlag{"welcomed"}).error(),
              "invalid args `welcomed` for command `set_view_prefs`: invalid type: integer `1`, "
              "expected a boolean");
}

TEST(CommandArgs, DecodeStopsAtTheFirstFailureInOrder) {
    const json args = json::parse(R"({"url":"http://a/b","connections":"8"})");
    const CommandArgs reader("add", args);
    // Three keys would fail here: `dir` and `when` are missing and `connections` is text. The
    // error names `dir`, the first of them in the order asked for, whatever the order in the JSON.
    const auto decoded =
        decode(reader, Text{"url"}, Text{"dir"}, Count{"connections"}, Text{"when"});
    EXPECT_EQ(decoded.error(),
              "invalid args `dir` for command `add`: command add missing required key dir");

    const json good = json::parse(R"({"id":3,"deleteFile":true})");
    const auto values = decode(CommandArgs("remove", good), Count{"id"}, Flag{"deleteFile"});
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(*values, std::make_tuple(std::uint64_t{3}, true));
}

} // namespace
} // namespace velmor::manager
