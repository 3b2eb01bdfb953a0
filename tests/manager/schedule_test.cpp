/*
 * Pins down the JSON form of a schedule: how the default is written, which object and array forms
 * are read, and the exact error text for each refused form. Texts go through the strict parser
 * first and then through the schedule reader or the command argument decoder. Reading checks shape
 * and types only, so a time such as "25:99" passes here.
 */
#include "app/native/manager/schedule.hpp"

#include <gtest/gtest.h>

namespace velmor::manager {
namespace {

// Text that is not valid JSON makes value() throw, so an error returned from here comes from the
// schedule reader itself.
Read<Schedule> read(const std::string& text) {
    return visit_schedule_map(parse_strict(text).value());
}

// Alternating days, so a list read one place off would not compare equal.
constexpr const char* week = "[true,false,true,false,true,false,true]";

TEST(Schedule, DefaultCompactForm) {
    // An absent stop is written as null, not left out, and the key order is part of the expected
    // text.
    EXPECT_EQ(compact_text(schedule_to_json(schedule_default())).value(),
              R"({"enabled":false,"start":"02:00","stop":null,)"
              R"("days":[true,true,true,true,true,true,true],"after":"none"})");
}

TEST(Schedule, ReadsObjectAndArrayForms) {
    // Neither "25:99" nor "reboot" is a usable setting; set_schedule is where such values are
    // refused.
    Schedule expected{
        true, "25:99", std::nullopt, {true, false, true, false, true, false, true}, "reboot"};
    const std::string days = week;
    EXPECT_EQ(
        read(R"({"enabled":true,"start":"25:99","days":)" + days + R"(,"after":"reboot"})").value(),
        expected);
    // Keys may come in any order, an unknown key is skipped together with its nested value, and a
    // null stop equals a missing one.
    EXPECT_EQ(read(R"({"after":"reboot","stop":null,"note":{"a":1},"days":)" + days +
                   R"(,"start":"25:99","enabled":true})")
                  .value(),
              expected);
    // The array form goes by position: enabled, start, stop, days, after. An absent stop still
    // needs its null, or the later values would move up.
    EXPECT_EQ(read(R"([true,"25:99",null,)" + days + R"(,"reboot"])").value(), expected);
    expected.stop = "05:00";
    EXPECT_EQ(read(R"([true,"25:99","05:00",)" + days + R"(,"reboot"])").value(), expected);
}

TEST(Schedule, Refusals) {
    const std::string days = week;
    // Keys are case sensitive, so "Enabled" counts as missing. When several fields are missing the
    // first is named: without start and after, the error is about `start`. Too short and too long
    // arrays have different wording, for the days as well as for the whole schedule.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {R"({"start":"02:00","days":)" + days + R"(,"after":"none"})", "missing field `enabled`"},
        {R"({"Enabled":true,"start":"02:00","days":)" + days + R"(,"after":"none"})",
         "missing field `enabled`"},
        {R"({"enabled":true,"days":)" + days + "}", "missing field `start`"},
        {R"({"enabled":true,"start":"02:00","after":"none"})", "missing field `days`"},
        {R"({"enabled":true,"start":"02:00","days":[true,true,true,true,true,true],"after":"n"})",
         "invalid length 6, expected an array of length 7"},
        {R"({"enabled":true,"start":"02:00","days":[true,true,true,true,true,true,true,true],)"
         R"("after":"n"})",
         "invalid length 8, expected fewer elements in array"},
        {R"({"enabled":true,"start":"02:00","days":[1,0,1,0,1,0,1],"after":"n"})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"enabled":null,"start":"02:00","days":)" + days + R"(,"after":"n"})",
         "invalid type: null, expected a boolean"},
        {R"([true,"02:00",null,)" + days + "]",
         "invalid length 4, expected struct Schedule with 5 elements"},
        {R"([true,"02:00",null,)" + days + R"(,"none",1])",
         "invalid length 6, expected fewer elements in array"},
        {"5", "invalid type: integer `5`, expected struct Schedule"},
        {"null", "invalid type: null, expected struct Schedule"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.text).error(), c.error) << c.text;
    }
}

TEST(Schedule, DecodesTheCommandArgument) {
    const std::string days = week;
    auto arguments = parse_strict(R"({"schedule":{"enabled":true,"start":"01:00","days":)" + days +
                                  R"(,"after":"sleep"}})")
                         .value();
    EXPECT_EQ(decode_schedule_arg(arguments).value().after, "sleep");
    EXPECT_EQ(decode_schedule_arg(parse_strict("{}").value()).error(),
              "command set_schedule missing required key schedule");
    // An argument list that is an array is reported like an object without the key, while a
    // present value of the wrong type gets the schedule reader's own error.
    EXPECT_EQ(decode_schedule_arg(parse_strict("[]").value()).error(),
              "command set_schedule missing required key schedule");
    EXPECT_EQ(decode_schedule_arg(parse_strict(R"({"schedule":3})").value()).error(),
              "invalid type: integer `3`, expected struct Schedule");
}

} // namespace
} // namespace velmor::manager
