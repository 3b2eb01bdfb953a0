/*
 * Pins the JSON form of a download item in both directions. Writing goes through serialize_item
 * for the compact form and serialize_item_list for the indented one, and is compared as text, so
 * key order and number forms count. Reading goes through parse_strict and visit_item_map for one
 * object, or visit_item_list for a whole list. The item builders and object_with supply a valid
 * base that a test changes in one place, so a failure points at that change.
 */
#include "app/native/manager/item.hpp"
#include "app/native/manager/list_file.hpp"
#include "tests/manager/golden.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace velmor::manager {
namespace {

// Leaves the optional fields unset, so that the compact form shows what each looks like without a
// value.
Item new_item() {
    Item item;
    item.id = 1;
    item.url = "http://h/f";
    item.dir = "/d";
    item.status = Status::queued;
    item.connections = 4;
    item.added_at = 5;
    item.source = "app";
    return item;
}

// Fills most fields with values that differ from their defaults, so a field lost on the way to the
// golden text or back shows up.
Item full_item() {
    Item item;
    item.id = 7;
    item.url = "https://example.test/a.zip?x=1";
    item.dir = "/dl";
    item.output = "/dl/a.zip";
    item.status = Status::paused;
    item.total = 2048;
    item.done = 1024;
    item.connections = 8;
    // Non-ASCII text, quotes and a line break put string escaping into the golden text as well.
    item.error = "خطأ \"x\"\n";
    item.added_at = 1700000000;
    item.ranges = true;
    item.headers = {{"cookie", "a=b"}};
    item.source = "browser";
    item.pieces = std::pair{1, 4};
    item.speed = 1536.5;
    item.active = 2;
    // The segments agree with done: 512 - 0 plus 1536 - 1024 gives the 1024 set above.
    item.segments = {{0, 512, 1024}, {1024, 1536, 2048}};
    return item;
}

TEST(ItemJson, NewItemCompactForm) {
    // Unset optional fields are written as null, not left out, and a zero speed keeps its fraction
    // as 0.0.
    EXPECT_EQ(serialize_item(new_item()).value(),
              R"({"id":1,"url":"http://h/f","dir":"/d","output":null,"status":"queued",)"
              R"("total":null,"done":0,"connections":4,"error":null,"added_at":5,)"
              R"("finished_at":null,"ranges":false,"headers":[],"source":"app","kind":"file",)"
              R"("title":null,"pieces":null,"speed":0.0,"active":0,"segments":[]})");
}

TEST(ItemJson, ListPrettyFormMatchesGoldenFile) {
    EXPECT_EQ(serialize_item_list({full_item()}).value(),
              testing::golden("downloads_one_item.json"));
    // An empty list stays on one line even in the indented form.
    EXPECT_EQ(serialize_item_list({}).value(), "[]");
}

TEST(ItemJson, SpeedForms) {
    const struct {
        double speed;
        const char* written;
    } cases[] = {
        {1536.5, "1536.5"},
        {2048.0, "2048.0"},
        {0.0, "0.0"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    // JSON has no NaN or infinity, so both are written as null; whole speeds keep one decimal, as
    // in 2048.0.
    for (const auto& c : cases) {
        auto item = new_item();
        item.speed = c.speed;
        const auto text = serialize_item(item).value();
        // The comma closes the match: without it, a wrongly written 0.05 would still be found by a
        // search for 0.0.
        EXPECT_NE(text.find(std::string(R"("speed":)") + c.written + ","), std::string::npos)
            << c.written << " in " << text;
    }
}

TEST(ItemJson, StringEscapes) {
    auto item = new_item();
    // The zero byte is appended separately because building a std::string from a literal stops at
    // the first one.
    item.title = std::string("q\"b\\\b\t\n\f\r\x01\x1f/é") + '\0';
    const auto text = serialize_item(item).value();
    // Control characters with a short escape use it, the others become four lowercase hex digits,
    // and the slash and é pass through unescaped.
    EXPECT_NE(text.find(R"("title":"q\"b\\\b\t\n\f\r\u0001\u001f/é\u0000")"), std::string::npos)
        << text;
}

TEST(ItemJson, PathThatIsNotUnicodeCannotBeWritten) {
    auto item = new_item();
    // The byte 0xff cannot occur in UTF-8, so this path has no JSON string form.
    item.output = std::filesystem::path("/d/\xff.bin");
    EXPECT_EQ(serialize_item(item).error(), "path contains invalid UTF-8 characters");
    // One such path fails the whole list, although the item before it can be written.
    EXPECT_EQ(serialize_item_list({new_item(), item}).error(),
              "path contains invalid UTF-8 characters");
}

TEST(ItemJson, WrittenListReadsBack) {
    // Its NaN speed is written as null and comes back as 0.0, while the downloading status comes
    // back unchanged: reading does not turn it into paused.
    auto odd = full_item();
    odd.speed = std::nan("");
    odd.status = Status::downloading;
    const auto items = visit_item_list(serialize_item_list({full_item(), odd}).value()).value();
    ASSERT_EQ(items.size(), 2u);
    // Comparing the serialized texts covers each written field without needing an equality
    // operator on Item.
    EXPECT_EQ(serialize_item(items[0]).value(), serialize_item(full_item()).value());
    EXPECT_EQ(items[1].speed, 0.0);
    EXPECT_EQ(items[1].status, Status::downloading);
}

// Has no braces, so that object_with can join more keys to it.
constexpr const char* required =
    R"("id":3,"url":"u","dir":"/d","status":"done","done":9,"connections":2,"added_at":4)";

// The comma is added only when there is something to follow it, since JSON allows no trailing
// comma. Passing a key that is already in the required part produces a duplicate, which is how the
// "id twice" row is made.
std::string object_with(const std::string& extra) {
    return "{" + std::string(required) + (extra.empty() ? "" : "," + extra) + "}";
}

// Errors from parsing and from filling the item come back through the same result, so a caller
// sees that a text was refused but not at which step.
Read<Item> read(const std::string& text) {
    auto value = parse_strict(text, item_keys_at({}));
    if (!value) {
        return std::unexpected(value.error());
    }
    return visit_item_map(*value);
}

TEST(ItemJson, RequiredKeysAloneGiveDefaults) {
    const auto item = read(object_with("")).value();
    EXPECT_EQ(item.id, 3u);
    EXPECT_EQ(item.status, Status::done);
    EXPECT_FALSE(item.output || item.total || item.error || item.finished_at || item.title ||
                 item.pieces);
    EXPECT_FALSE(item.ranges);
    EXPECT_TRUE(item.headers.empty());
    EXPECT_EQ(item.source, "");
    EXPECT_EQ(item.kind, "file");
    EXPECT_EQ(item.speed, 0.0);
    EXPECT_EQ(item.active, 0u);
    EXPECT_TRUE(item.segments.empty());
}

TEST(ItemJson, ReadingRules) {
    const struct {
        const char* name;
        std::string text;
        bool reads;
        std::function<void(const Item&)> check = {}; // of what a row says is kept
    } cases[] = {
        {"extra object value", object_with(R"("x":{"a":[1,{"b":2}]})"), true},
        {"extra array value", object_with(R"("x":[[],{}])"), true},
        {"tagged status",
         R"({"id":3,"url":"u","dir":"/d","status":{"paused":null},"done":9,)"
         R"("connections":2,"added_at":4})",
         true, [](const Item& item) { EXPECT_EQ(item.status, Status::paused); }},
        {"active above 0 kept", object_with(R"("active":7)"), true,
         [](const Item& item) { EXPECT_EQ(item.active, 7u); }},
        {"connections 500 kept",
         R"({"id":3,"url":"u","dir":"/d","status":"downloading",)"
         R"("done":9,"connections":500,"added_at":4})",
         true, [](const Item& item) { EXPECT_EQ(item.connections, 500u); }},
        {"null in optional fields",
         object_with(R"("output":null,"total":null,"error":null,"finished_at":null,)"
                     R"("title":null,"pieces":null)"),
         true},
        {"no added_at", R"({"id":3,"url":"u","dir":"/d","status":"done","done":9,"connections":2})",
         false},
        {"no id", R"({"url":"u","dir":"/d","status":"done","done":9,"connections":2,"added_at":4})",
         false},
        {"status in capitals",
         R"({"id":3,"url":"u","dir":"/d","status":"Done","done":9,)"
         R"("connections":2,"added_at":4})",
         false},
        {"unknown status",
         R"({"id":3,"url":"u","dir":"/d","status":"stopped","done":9,)"
         R"("connections":2,"added_at":4})",
         false},
        {"status with trailing space",
         R"({"id":3,"url":"u","dir":"/d","status":"done ",)"
         R"("done":9,"connections":2,"added_at":4})",
         false},
        {"id twice", object_with(R"("id":4)"), false},
        {"unknown key twice", object_with(R"("x":1,"x":2)"), true},
        {"key repeated inside an unknown key's value",
         object_with(R"("x":{"a":1,"a":[{"id":1,"id":2}]},"y":[{"b":1,"b":2}])"), true},
        {"done 12.0",
         R"({"id":3,"url":"u","dir":"/d","status":"done","done":12.0,)"
         R"("connections":2,"added_at":4})",
         false},
        {"done -1",
         R"({"id":3,"url":"u","dir":"/d","status":"done","done":-1,)"
         R"("connections":2,"added_at":4})",
         false},
        {"id beyond 64 bits",
         R"({"id":18446744073709551616,"url":"u","dir":"/d",)"
         R"("status":"done","done":9,"connections":2,"added_at":4})",
         false},
        {"header as object", object_with(R"("headers":[{"name":"a","value":"b"}])"), false},
        {"header of three strings", object_with(R"("headers":[["a","b","c"]])"), false},
        {"segment of two numbers", object_with(R"("segments":[[1,2]])"), false},
        {"pieces of three numbers", object_with(R"("pieces":[1,2,3])"), false},
        {"url as number",
         R"({"id":3,"url":5,"dir":"/d","status":"done","done":9,)"
         R"("connections":2,"added_at":4})",
         false},
        {"null ranges", object_with(R"("ranges":null)"), false},
        {"null headers", object_with(R"("headers":null)"), false},
        {"null source", object_with(R"("source":null)"), false},
        {"null kind", object_with(R"("kind":null)"), false},
        {"null active", object_with(R"("active":null)"), false},
        {"null segments", object_with(R"("segments":null)"), false},
        {"key in other case", object_with(R"("Title":5)"), true},
        {"not an object", "[1]", false},
    };
    for (const auto& c : cases) {
        // Names the row in failures, including those raised inside its check function.
        SCOPED_TRACE(c.name);
        const auto item = read(c.text);
        EXPECT_EQ(item.has_value(), c.reads);
        // A refused text has no item to dereference, so the check is skipped; the line above has
        // already reported any mismatch.
        if (item && c.check) {
            c.check(*item);
        }
    }
}

TEST(ItemJson, ValuesAreReadAsWritten) {
    // The speed is given as an integer, which a floating-point field accepts, and the title's
    // outer spaces must survive.
    const auto item = read(object_with(R"("headers":[["a","b"],["c","d"]],"segments":[[0,5,10]],)"
                                       R"("pieces":[2,9],"speed":12,"title":"  t ","kind":"dash")"))
                          .value();
    EXPECT_EQ(item.headers, (engine::HeaderList{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(item.segments, (Segments{{0, 5, 10}}));
    EXPECT_EQ(item.pieces, (std::pair<std::uint64_t, std::uint64_t>{2, 9}));
    EXPECT_EQ(item.speed, 12.0);
    EXPECT_EQ(item.title, "  t ");
    EXPECT_EQ(item.kind, "dash");
}

TEST(ItemJson, StatusNames) {
    for (auto status : {Status::downloading, Status::queued, Status::scheduled, Status::paused,
                        Status::done, Status::error}) {
        EXPECT_EQ(status_from_str(serialize_status(status)), status);
    }
    // Fixes one spelling outright, because the round trip above would also pass if both functions
    // shared the same wrong name.
    EXPECT_EQ(serialize_status(Status::scheduled), "scheduled");
    EXPECT_FALSE(status_from_str("Queued"));
    // Relational order of the statuses matters too: moving scheduled ahead of queued fails here.
    EXPECT_LT(Status::queued, Status::scheduled);
}

} // namespace
} // namespace velmor::manager
