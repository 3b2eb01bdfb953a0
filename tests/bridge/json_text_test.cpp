/*
 * Pins the JSON reader's exact error texts and the compact form of what it accepts. Both tests run
 * a table through `read_json`; the first compares the error, the second writes the value back with
 * `compact_json`. Positions matter as much as wording, since the whole text is compared.
 */
#include "bridge/json_text.hpp"

#include <gtest/gtest.h>
#include <string>

namespace velmor::bridge {
namespace {

struct ReadCase {
    std::string input;
    std::string expected; // the compact form, or the reader's error text
    bool fails = true;
};

// A depth of 2 gives "[[]]".
std::string nested_arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonText, ReaderErrorsNameTheFaultAndWhereItStopped) {
    // Lines count from 1, and columns count the bytes read on the line, so a newline puts the
    // column back to 0 and "é" takes two. The 128th open container is refused at its own bracket,
    // however many follow. A zero byte is ordinary trailing text and must not end the input early.
    // In the last case the brackets inside the string do not count, and 20 bytes of prefix plus
    // 125 brackets give column 145.
    const ReadCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \t\r\n ", "EOF while parsing a value at line 2 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"[\n  x]", "expected value at line 2 column 3"},
        {R"({"type":"ping"} x)", "trailing characters at line 1 column 17"},
        {R"({"type":"ping"}{})", "trailing characters at line 1 column 16"},
        {"[1,\n2", "EOF while parsing a list at line 2 column 1"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line "
                      "1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc3\xa9\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        {R"("\q")", "invalid escape at line 1 column 3"},
        {"01", "trailing characters at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {nested_arrays(128), "recursion limit exceeded at line 1 column 128"},
        {nested_arrays(200'000), "recursion limit exceeded at line 1 column 128"},
        {std::string(R"({"type":"ping"})") + '\0' + " this is { not json",
         "trailing characters at line 1 column 16"},
        {std::string("[1,\n2]\n\0", 8), "trailing characters at line 3 column 1"},
        // Three containers, then the 125th of these brackets is the 128th level.
        {R"({"s":"[{","a":[{"b":)" + nested_arrays(126),
         "recursion limit exceeded at line 1 column 145"},
    };
    for (const ReadCase& c : cases) {
        const auto read = read_json(c.input);
        ASSERT_FALSE(read.has_value()) << c.input;
        EXPECT_EQ(read.error(), c.expected) << c.input;
    }
}

TEST(JsonText, ValuesComeBackCompactWithSortedKeys) {
    // A repeated key keeps its last value, and keys sort by byte, so "Z" (0x5A) comes before "_"
    // (0x5F) and "a" (0x61). 18446744073709551615 is the largest unsigned 64-bit number and stays
    // exact, while one more turns into a floating-point value. Escapes are undone where the
    // character can stand by itself. A depth of 127 is the deepest that passes.
    const ReadCase cases[] = {
        {" {\n \"url\" : \"http://x/\",\t\"type\":\"add\" ,\"headers\":{} }\r\n",
         R"({"headers":{},"type":"add","url":"http://x/"})", false},
        {R"({"a":1,"b":{"c":1,"c":2},"a":3})", R"({"a":3,"b":{"c":2}})", false},
        {R"({"Z":1,"a":2,"_":3})", R"({"Z":1,"_":3,"a":2})", false},
        {"[18446744073709551615,-9223372036854775808,0,-0]",
         "[18446744073709551615,-9223372036854775808,0,0]", false},
        {"[0.1,2.5,1e300,18446744073709551616]", "[0.1,2.5,1e+300,1.8446744073709552e+19]", false},
        {R"("\u00e9\u0041\/\"\\\n\u0001")",
         "\"\xc3\xa9"
         R"(A/\"\\\n\u0001")",
         false},
        {"\"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85\"", "\"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85\"", false},
        {R"(["show"])", R"(["show"])", false},
        {"\"show\"", "\"show\"", false},
        {nested_arrays(127), nested_arrays(127), false},
    };
    for (const ReadCase& c : cases) {
        const auto read = read_json(c.input);
        ASSERT_TRUE(read.has_value()) << c.input << ": " << read.error();
        EXPECT_EQ(compact_json(*read), c.expected) << c.input;
    }
}

} // namespace
} // namespace velmor::bridge
