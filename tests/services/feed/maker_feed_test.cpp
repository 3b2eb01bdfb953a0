/*
 * Checks where the feed comes from: a live answer first, then the cache file, then the copy built
 * into the program. The tests set up what the server and the cache hold, call feed(), and read the
 * reply's source field together with the feed it carries. An accepted live answer is also followed
 * to the cache file, which gets the same content in compact form. A refused one must leave that
 * file exactly as it was.
 */
#include "app/native/services/feed/bundled_feed.hpp"
#include "app/native/services/feed/maker_feed.hpp"
#include "platform/file.hpp"
#include "tests/services/services_fixture.hpp"

namespace velmor::testing {
namespace {

class MakerFeedTest : public ServicesTest {
  protected:
    nlohmann::ordered_json feed() { return make_services().tobri_feed(shell).value(); }
    std::filesystem::path cache() const { return local_data() / "tobri-feed.json"; }
    // The folder is created first because a test may write the cache before anything else has made
    // it. A failed ASSERT leaves only this helper, not the calling test.
    void put_cache(const std::string& text) {
        std::filesystem::create_directories(local_data());
        ASSERT_TRUE(platform::write_file_atomically(cache(), text));
    }
    // A missing file and an empty one both read as "".
    std::string cache_text() const { return platform::read_whole_file(cache()).value_or(""); }

    // What the bundled copy answers: the page's file as built in, parsed.
    static nlohmann::ordered_json bundled_reply() {
        nlohmann::ordered_json reply;
        const auto text = services::bundled_feed_text();
        // Parsing through nlohmann::json sorts the keys, and the second parse keeps that order.
        // The detour matters because ordered_json compares objects entry by entry, so the same
        // keys in another order would be unequal. Text that is no JSON gives a null feed.
        reply["feed"] = nlohmann::ordered_json::accept(text)
                            ? nlohmann::ordered_json::parse(nlohmann::json::parse(text).dump())
                            : nlohmann::ordered_json(nullptr);
        reply["source"] = "bundled";
        return reply;
    }
};

TEST_F(MakerFeedTest, ALiveFeedIsAnsweredSortedAndCachedCompactly) {
    // Keys are out of order and spaced out on purpose: both the reply and the cache must come back
    // sorted and without spaces.
    serve_json("/velmor/feed.json", R"({ "version": 1, "items": [{"name_ar": "م", "id": "x"}],
                                         "headline_ar": "عنوان" })");
    const auto reply = feed();
    EXPECT_EQ(
        reply.dump(),
        R"({"feed":{"headline_ar":"عنوان","items":[{"id":"x","name_ar":"م"}],"version":1},"source":"live"})");
    EXPECT_EQ(cache_text(),
              R"({"headline_ar":"عنوان","items":[{"id":"x","name_ar":"م"}],"version":1})");
    EXPECT_EQ(std::filesystem::status(cache()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(MakerFeedTest, TheSmallestValidFeedIsCachedAsItIs) {
    serve_json("/velmor/feed.json", R"({"version":1,"items":[]})");
    EXPECT_EQ(feed()["source"], "live");
    EXPECT_EQ(cache_text(), R"({"items":[],"version":1})");
}

// An items array of `count` entries: empty objects, with a few that are no objects.
std::string flood_of_items(std::size_t count) {
    // These four entries come on top of `count`. For example, a count of 2 gives
    // [null,[],"x",1,{},{"id":"second"}].
    std::string items = R"(null,[],"x",1)";
    for (std::size_t index = 0; index < count; ++index) {
        items += index == 1 ? R"(,{"id":"second"})" : ",{}";
    }
    return R"({"version":1,"items":[)" + items + "]}";
}

TEST_F(MakerFeedTest, AFloodOfItemsIsCutToTheBoundAndOnlyObjectsAreKept) {
    // The marked object must end up at index 1, as the four leading non-objects are dropped before
    // the cut. If they counted towards the bound, the result would be four objects short.
    const std::string expected_items = [] {
        auto items = nlohmann::json::array();
        for (std::size_t index = 0; index < services::max_feed_items; ++index) {
            items.push_back(index == 1 ? nlohmann::json{{"id", "second"}}
                                       : nlohmann::json::object());
        }
        return items.dump();
    }();
    serve_json("/velmor/feed.json", flood_of_items(200'000));
    const auto live = feed();
    EXPECT_EQ(live["source"], "live");
    EXPECT_EQ(live["feed"]["items"].dump(), expected_items);
    EXPECT_EQ(nlohmann::json::parse(cache_text())["items"].dump(), expected_items);

    // The 404 forces the cache to be used. An oversized cache file is cut on reading just like a
    // live answer, so the bound does not depend on who wrote the file.
    serve_json("/velmor/feed.json", "{}", 404);
    put_cache(flood_of_items(1'000));
    const auto cached = feed();
    EXPECT_EQ(cached["source"], "cache");
    EXPECT_EQ(cached["feed"]["items"].dump(), expected_items);
}

TEST_F(MakerFeedTest, ABadLiveAnswerFallsBackToTheCacheAndLeavesIt) {
    // Already sorted and compact, so the reply's dump can be compared with it byte for byte.
    const std::string cached = R"({"items":[{"id":"cached"}],"version":1})";
    // Each answer has one flaw: a status other than 200, a version that is not the integer 1 (1.0
    // is a float), items that are no array, text after the document, a repeated key, extreme
    // nesting, or sheer size. The NUL is appended as a std::string because a plain literal would
    // end there. The trailing spaces are valid JSON, so only the length can refuse that body.
    const std::pair<int, std::string> answers[] = {
        {404, R"({"version":1,"items":[]})"},
        {503, R"({"version":1,"items":[]})"},
        {200, R"({"version":2,"items":[]})"},
        {200, R"({"version":1.0,"items":[]})"},
        {200, R"({"version":"1","items":[]})"},
        {200, R"({"version":1,"items":{}})"},
        {200, R"({"version":1,"items":[]} trailing)"},
        {200, R"({"version":1,"version":1,"items":[]})"},
        {200, R"({"version":1,"items":[]})" + std::string(1, '\0') + "junk"},
        {200,
         R"({"version":1,"items":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}"},
        {200, R"({"version":1,"items":[]})" + std::string(5 * 1024 * 1024, ' ')},
    };
    for (const auto& [status, body] : answers) {
        // Written again for every case, so that a case which spoils the file cannot affect the
        // next.
        put_cache(cached);
        serve_json("/velmor/feed.json", body, status);
        const auto reply = feed();
        EXPECT_EQ(reply["source"], "cache") << status << " " << body.substr(0, 80);
        EXPECT_EQ(reply["feed"].dump(), cached);
        EXPECT_EQ(cache_text(), cached);
    }
}

TEST_F(MakerFeedTest, FollowsARedirectToTheFeed) {
    // The target answers as text/plain, so the content type does not decide whether a feed is
    // accepted.
    server.route("/velmor/feed.json", Route{.status = 302, .location = front.url("/moved.json")});
    server.route("/moved.json", Route{.body = make_body(R"({"version":1,"items":[]})"),
                                      .headers = {{"Content-Type", "text/plain"}}});
    EXPECT_EQ(feed()["source"], "live");
}

TEST_F(MakerFeedTest, ASlowFeedGivesWayToTheCache) {
    put_cache(R"({"items":[],"version":1})");
    // The answer starts normally and then stalls inside the body, so a limit on connecting alone
    // would not end the wait.
    server.route("/velmor/feed.json",
                 Route{.body = make_body(R"({"version":1,"items":[]})"),
                       .faults = {{.kind = Fault::Kind::stall_in_body,
                                   .bytes = 5,
                                   .stall = std::chrono::milliseconds(10'000)}}});
    EXPECT_EQ(feed()["source"], "cache");
}

TEST_F(MakerFeedTest, AnUntrustedServerIsNotLive) {
    // Without the test's certificate authority the TLS handshake fails before a request is sent,
    // hence the count of zero. No cache was written, so the bundled copy is what remains.
    settings.trusted_ca_file.reset();
    serve_json("/velmor/feed.json", R"({"version":1,"items":[]})");
    EXPECT_EQ(feed()["source"], "bundled");
    EXPECT_EQ(server.request_count("/velmor/feed.json"), 0u);
}

TEST_F(MakerFeedTest, NeitherLiveNorCacheGivesTheBundledCopy) {
    // The cache is read as strictly as a live answer. The last entry has a valid version and
    // items, and is refused only for the depth of its extra key.
    const std::string broken_caches[] = {
        "",
        "\xEF\xBB\xBF{\"version\":1,\"items\":[]}",
        R"({"version":1,"items":[]}x)",
        R"({"version":2})",
        R"({"version":1,"items":[]})" + std::string(1, '\0') + "x",
        R"({"version":1,"items":[],"x":)" + std::string(100'000, '[') + std::string(100'000, ']') +
            "}",
    };
    for (const auto& broken : broken_caches) {
        put_cache(broken);
        EXPECT_EQ(feed(), bundled_reply()) << broken.substr(0, 80);
    }
    std::filesystem::remove(cache());
    EXPECT_EQ(feed(), bundled_reply());
}

TEST_F(MakerFeedTest, TheBundledCopyIsThePagesFile) {
    // The macro has to expand to a string literal, since it is joined to the path at compile time.
    // If the page's file cannot be read, the built-in text must be empty as well.
    const std::filesystem::path page_copy = VELMOR_SOURCE_DIR "/app/ui/tobri-feed.json";
    const auto text = platform::read_whole_file(page_copy);
    EXPECT_EQ(services::bundled_feed_text(), text.value_or(""));
    if (text) {
        const auto document = nlohmann::json::parse(*text);
        EXPECT_TRUE(services::feed_is_valid(document));
        // Adding or removing an item in the page's file means changing this count too.
        EXPECT_EQ(document["items"].size(), 3u);
    }
}

} // namespace
} // namespace velmor::testing
