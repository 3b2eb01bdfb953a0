/*
 * Feeds single bridge lines to handle_bridge_request without a socket and compares the reply text
 * exactly. A line is parsed strictly, then its type picks the action; an add goes on to checks of
 * its URL, folder and kind before it is queued and the window is shown. Besides the reply, the
 * tests look at the effects on the shell: window shows, events, the list in memory and the saved
 * file. A refusal must leave all of these untouched.
 */
#include "app/native/manager/add.hpp"
#include "app/native/services/pipe/pipe_json.hpp"
#include "app/native/services/pipe/pipe_request.hpp"
#include "tests/manager/manager_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmor::services {
namespace {

using manager::JsonValue;

// The replies are compared as text, so sorted keys, missing spaces and unescaped Arabic letters
// are all part of what is checked.
const std::string invalid = R"({"error":"طلب غير صالح","ok":false})";
const std::string bad_type = R"({"error":"نوع طلب غير معروف","ok":false})";
// This reply carries the version number, so a new version means changing it here.
const std::string ping = R"({"app":"Velmor","ok":true,"version":"0.5.0"})";
const std::string url_error = R"({"error":"الرابط يجب أن يبدأ بـ http:// أو https://","ok":false})";
const std::string kind_error = R"({"error":"نوع تحميل غير معروف","ok":false})";

// The delimiter x is needed because the message itself contains a closing parenthesis followed by
// a quote, which would end a plain raw string early.
const std::string url_length_error =
    R"x({"error":"الرابط أطول من المسموح (64 كيلوبايت)","ok":false})x";

// An add of a URL `length` bytes long, with `padding` around it.
std::string add_of_length(std::size_t length, const std::string& padding,
                          const std::string& scheme = "http://") {
    const std::string url = scheme + "h/" + std::string(length - scheme.size() - 2, 'a');
    return R"({"type":"add","url":")" + padding + url + padding + "\"}";
}

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

class BridgeRequestTest : public testing::ManagerTest {
  protected:
    // Goes through reply_line as well, so the line feed that ends a reply is checked once here and
    // the cases can hold bare JSON.
    std::string answer(std::string_view line) {
        auto text = reply_line(handle_bridge_request(shell, line));
        EXPECT_TRUE(text.ends_with('\n'));
        text.pop_back();
        return text;
    }
    // Checks for the file rather than its content, so even a save of an empty list would be
    // noticed.
    bool list_saved() const { return std::filesystem::exists(home.data_dir() / "downloads.json"); }
};

struct ReplyCase {
    std::string line;
    std::string reply;
    int window_shows = 0;
};

// Requests that add nothing: the reply is all they do, apart from show's window.
TEST_F(BridgeRequestTest, RepliesWithoutAddingAnything) {
    // Three groups: lines that are not exactly one JSON document, documents without a known type,
    // and requests that are served. The depth cases sit on the limit: max_depth bare arrays still
    // parse and fail only on the type, but the same arrays inside an object are one level too
    // deep, while max_depth - 1 of them fit. A repeated "type" is accepted and the last one
    // counts.
    const std::vector<ReplyCase> cases = {
        {"", invalid},
        {"   ", invalid},
        {R"({"type":"ping"} x)", invalid},
        {R"({"type":"ping"}{})", invalid},
        {"\xEF\xBB\xBF"
         R"({"type":"ping"})",
         invalid},
        {R"({"type":"ping")", invalid},
        {R"({"type":"ping","x":)" + nested_arrays(strict_json::max_depth) + "}", invalid},
        {nested_arrays(200'000), invalid},
        {std::string(R"({"type":"ping"})") + '\0' + "xyz", invalid},
        {std::string(R"({"type":"add","url":"http://h/a"})") + '\0' + "junk", invalid},
        {"[]", bad_type},
        {R"("show")", bad_type},
        {"{}", bad_type},
        {R"({"type":1})", bad_type},
        {R"({"type":null})", bad_type},
        {R"({"type":"Ping"})", bad_type},
        {R"({"type":"remove"})", bad_type},
        {nested_arrays(strict_json::max_depth), bad_type},
        {R"({"type":"ping"})", ping},
        {" \t{\"type\":\"ping\"}\r\n ", ping},
        {R"({"type":"ping","x":)" + nested_arrays(strict_json::max_depth - 1) + "}", ping},
        {R"({"type":"add","type":"ping"})", ping},
        {R"({"type":"show"})", R"({"ok":true})", 1},
        {R"({"url":"http://h/a","type":"show"})", R"({"ok":true})", 1},
    };
    for (const auto& [line, reply, shows] : cases) {
        SCOPED_TRACE(line.substr(0, 80));
        // The shell's counter runs on through all cases, so only the difference belongs to this
        // line.
        const int before = shell.window_shows();
        EXPECT_EQ(answer(line), reply);
        EXPECT_EQ(shell.window_shows() - before, shows);
    }
    EXPECT_TRUE(shell.events().empty());
    EXPECT_TRUE(downloads().items.lock()->empty());
    EXPECT_FALSE(list_saved());
}

TEST_F(BridgeRequestTest, AcceptedAddQueuesABrowserDownloadWithThePreferencesAndShowsTheWindow) {
    // The preferences have to be saved before the add, which takes its folder from them.
    auto record = manager::prefs(shell);
    record.dir = folder();
    record.connections = 100;
    manager::save_prefs(shell, record);

    // The two raw strings form one line. The spaces around the URL are trimmed, and of the two
    // headers only Cookie is kept.
    EXPECT_EQ(answer(R"({"type":"add","url":"  http://h/file.zip ","title":"My file",)"
                     R"("connections":2,"headers":{"Cookie":"a=1","Accept":"*/*"}})"),
              R"({"id":1,"ok":true})");
    EXPECT_EQ(shell.window_shows(), 1);

    const auto added = item(1).value();
    EXPECT_EQ(added.url, "http://h/file.zip");
    EXPECT_EQ(added.dir, folder());
    // The request's own count of 2 is not used, and the 100 from the preferences is brought down
    // to 32.
    EXPECT_EQ(added.connections, 32u);
    EXPECT_EQ(added.source, "browser");
    EXPECT_EQ(added.kind, "file");
    EXPECT_EQ(added.title, "My file");
    EXPECT_EQ(added.headers, (engine::HeaderList{{"Cookie", "a=1"}}));
    EXPECT_EQ(item_events().front().status, manager::Status::queued);
    // ASSERT, because front() on an empty list would be undefined.
    ASSERT_EQ(saved_list().size(), 1u);
    EXPECT_EQ(saved_list().front().source, "browser");

    EXPECT_EQ(answer(R"({"type":"add","url":"https://h/b"})"), R"({"id":2,"ok":true})");
    EXPECT_EQ(shell.window_shows(), 2);
}

TEST_F(BridgeRequestTest, KindAndTitleOfAnotherTypeCountAsNotGiven) {
    // A kind or title that is not text does not refuse the add. The kind is then found from the
    // URL, .m3u8 giving hls and .mpd giving dash, and a title of spaces alone also counts as none.
    EXPECT_EQ(answer(R"({"type":"add","url":"http://h/v.m3u8","kind":null,"title":5})"),
              R"({"id":1,"ok":true})");
    EXPECT_EQ(answer(R"({"type":"add","url":"http://h/v.mpd","kind":3,"title":"  "})"),
              R"({"id":2,"ok":true})");
    EXPECT_EQ(item(1)->kind, "hls");
    EXPECT_EQ(item(1)->title, std::nullopt);
    EXPECT_EQ(item(2)->kind, "dash");
    EXPECT_EQ(item(2)->title, std::nullopt);
}

TEST_F(BridgeRequestTest, RefusedAddChangesNothingAndLeavesTheWindowAlone) {
    // Schemes and kinds are matched with their case. An empty kind is text and is therefore
    // refused, unlike the null above. The over-long ftp URL gets the length error, which shows
    // that the length is checked before the scheme.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"add"})", url_error},
        {R"({"type":"add","url":5})", url_error},
        {R"({"type":"add","url":"HTTP://h/a"})", url_error},
        {R"({"type":"add","url":"ftp://h/a"})", url_error},
        {R"({"type":"add","url":"http://h/a","kind":""})", kind_error},
        {R"({"type":"add","url":"http://h/a","kind":"HLS"})", kind_error},
        {add_of_length(manager::max_url_length + 1, " "), url_length_error},
        {add_of_length(15 << 20, ""), url_length_error},
        {add_of_length(manager::max_url_length + 1, "", "ftp://"), url_length_error},
    };
    for (const auto& [line, reply] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(answer(line), reply);
    }
    EXPECT_EQ(shell.window_shows(), 0);
    EXPECT_TRUE(shell.events().empty());
    EXPECT_TRUE(downloads().items.lock()->empty());
    EXPECT_FALSE(list_saved());
}

TEST_F(BridgeRequestTest, AUrlOfTheLongestLengthIsAdded) {
    // With two spaces on each side the raw text is four bytes over the limit, so this passes only
    // because trimming comes before measuring.
    EXPECT_EQ(answer(add_of_length(manager::max_url_length, "  ")), R"({"id":1,"ok":true})");
    EXPECT_EQ(item(1)->url.size(), manager::max_url_length);
}

TEST_F(BridgeRequestTest, FolderDeletedSinceStartRefusesEveryAddWithItsPathEscaped) {
    // The folder's name holds a single backslash, which Linux allows and JSON must double.
    const auto gone = home.home() / "back\\slash";
    std::filesystem::create_directories(gone);
    auto record = manager::prefs(shell);
    record.dir = gone;
    manager::save_prefs(shell, record);
    std::filesystem::remove(gone);

    // dump() returns the text with its quotes, and the substr below strips them so that the
    // escaped path can be placed inside the longer message.
    const auto escaped = JsonValue(gone.string()).dump();
    EXPECT_NE(escaped.find(R"(back\\slash)"), std::string::npos);
    const auto expected = R"({"error":"المجلد غير موجود: )" +
                          escaped.substr(1, escaped.size() - 2) + R"(","ok":false})";
    EXPECT_EQ(answer(R"({"type":"add","url":"http://h/a"})"), expected);
    // The kind is wrong here too, yet the reply names the folder: the folder is checked first.
    EXPECT_EQ(answer(R"({"type":"add","url":"http://h/b","kind":"HLS"})"), expected);
    EXPECT_EQ(shell.window_shows(), 0);
    EXPECT_TRUE(downloads().items.lock()->empty());
}

TEST(BrowserHeaders, KeepsNonEmptyTextOfTheThreeNamesInKeyOrder) {
    // Names match in any case and keep their spelling. The empty Referer, the numeric cookie and
    // the unlisted Accept are dropped.
    const auto headers = JsonValue::parse(
        R"({"Cookie":"a=1","USER-AGENT":"x","Referer":"","Accept":"text","cookie":5})");
    EXPECT_EQ(collect_browser_headers(headers),
              (engine::HeaderList{{"Cookie", "a=1"}, {"USER-AGENT", "x"}}));

    // Names that differ only in case are both kept. Keys sort by byte, so "Cookie" comes before
    // "cookie", and values keep their spaces. A name must match as a whole, which rules out
    // "user-agentx".
    const auto both = JsonValue::parse(
        R"({"referer":" r ","cookie":"b","Cookie":"a","user-agentx":"u","ReFeReR":null})");
    EXPECT_EQ(collect_browser_headers(both),
              (engine::HeaderList{{"Cookie", "a"}, {"cookie", "b"}, {"referer", " r "}}));
}

TEST_F(BridgeRequestTest, HeadersThatAreNoObjectGiveNoHeadersAndTheAddGoesOn) {
    EXPECT_EQ(answer(R"({"type":"add","url":"http://h/a","headers":["Cookie","a=1"]})"),
              R"({"id":1,"ok":true})");
    EXPECT_EQ(answer(R"({"type":"add","url":"http://h/b","headers":"Cookie: a=1"})"),
              R"({"id":2,"ok":true})");
    EXPECT_TRUE(item(1)->headers.empty());
    EXPECT_TRUE(item(2)->headers.empty());
}

} // namespace
} // namespace velmor::services
