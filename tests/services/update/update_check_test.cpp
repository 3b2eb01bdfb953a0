/*
 * Runs the update check end to end against a local HTTPS server and compares its reply or error
 * text. A test publishes a manifest or a bare status at the path the fixture's endpoint names,
 * calls check() and inspects the answer; some also look at the requests that reached the server.
 * Each check() builds new services from `settings`, so a changed setting or environment variable
 * must be in place before the call.
 */
#include "tests/services/services_fixture.hpp"

namespace velmor::testing {
namespace {

class UpdateCheckTest : public ServicesTest {
  protected:
    manager::ReplyValue check() { return make_services().check_update(shell); }

    // `rest` is spliced in just before the closing brace, so it must be empty or begin with a
    // comma, as in `,"notes":"x"`. Nothing is escaped, so both arguments have to be valid JSON
    // text already.
    std::string manifest(const std::string& version, const std::string& rest = "") {
        return R"({"version":")" + version +
               R"(","url":"https://127.0.0.1/p.tar","signature":"c2ln")" + rest + "}";
    }
};

TEST_F(UpdateCheckTest, NoContentMeansNoUpdate) {
    server.route("/velmor/update.json", Route{.status = 204});
    EXPECT_EQ(check().value().dump(), R"({"available":false,"current":"0.5.0"})");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("accept"), "application/json");
}

// A pre-release sorts below its release, so 0.5.0-beta is older than the running 0.5.0 while
// 0.5.1-beta is newer. Parts compare as numbers, which puts 0.10.0 above 0.5.0. Leading v's are
// dropped, even two. Build metadata counts as newer here, although SemVer precedence ignores it.
TEST_F(UpdateCheckTest, ComparesVersionsAsSemanticVersions) {
    const std::pair<std::string, bool> cases[] = {
        {"0.5.0", false},        {"0.4.9", false}, {"0.5.0-beta", false},  {"0.5.1", true},
        {"0.5.1-beta", true},    {"v0.5.1", true}, {"vv0.6.0", true},      {"1.0.0", true},
        {"0.5.0+build.7", true}, {"0.10.0", true}, {"0.5.0-rc.10", false},
    };
    for (const auto& [version, available] : cases) {
        serve_json("/velmor/update.json", manifest(version));
        const auto reply = check();
        ASSERT_TRUE(reply.has_value()) << version << ": " << reply.error();
        EXPECT_EQ((*reply)["available"], available) << version;
    }
}

TEST_F(UpdateCheckTest, ANewerVersionCarriesItsNotesAndVersionWithoutV) {
    serve_json("/velmor/update.json", manifest("v0.6.0", R"(,"notes":"ملاحظات")"));
    // The whole text can be compared because nlohmann::json keeps object keys sorted. Missing
    // notes come back as null, not as an absent key.
    EXPECT_EQ(check().value().dump(),
              R"({"available":true,"current":"0.5.0","notes":"ملاحظات","version":"0.6.0"})");
    serve_json("/velmor/update.json", manifest("0.6.0-beta.2"));
    EXPECT_EQ(check().value().dump(),
              R"({"available":true,"current":"0.5.0","notes":null,"version":"0.6.0-beta.2"})");
}

TEST_F(UpdateCheckTest, AcceptsTheVersionSpelledName) {
    serve_json("/velmor/update.json",
               R"({"name":"0.7.0","url":"https://127.0.0.1/p","signature":"s"})");
    EXPECT_EQ(check().value()["version"], "0.7.0");
}

// Either the entry with the package kind or the plain system entry will do.
TEST_F(UpdateCheckTest, TakesThePlatformEntryForThisSystem) {
    const std::string package = R"({"url":"https://127.0.0.1/p","signature":"s"})";
    const std::pair<std::string, bool> cases[] = {
        {R"({"linux-x86_64-tar":)" + package + "}", true},
        {R"({"linux-x86_64":)" + package + "}", true},
        {R"({"windows-x86_64":)" + package + "}", false},
        {"{}", false},
    };
    for (const auto& [platforms, found] : cases) {
        serve_json("/velmor/update.json", R"({"version":"0.6.0","platforms":)" + platforms + "}");
        const auto reply = check();
        EXPECT_EQ(reply.has_value(), found) << platforms;
        if (!found) {
            EXPECT_TRUE(reply.error().starts_with("تعذّر فحص التحديثات: ")) << reply.error();
        }
        // The same platforms with a version that is not newer give a normal reply, so a missing
        // entry is an error only when there is something to install.
        serve_json("/velmor/update.json", R"({"version":"0.5.0","platforms":)" + platforms + "}");
        EXPECT_EQ(check().value()["available"], false) << platforms;
    }
}

TEST_F(UpdateCheckTest, AManifestWithoutItsPackageFails) {
    serve_json("/velmor/update.json", R"({"version":"0.6.0","url":"https://127.0.0.1/p"})");
    EXPECT_EQ(check().error(), "تعذّر فحص التحديثات: the `signature` field was not set on the "
                               "updater response");
    serve_json("/velmor/update.json", R"({"version":"0.6.0","signature":"s"})");
    EXPECT_EQ(check().error(),
              "تعذّر فحص التحديثات: the `url` field was not set on the updater response");
}

TEST_F(UpdateCheckTest, FailuresOfTheCheckCarryThePrefix) {
    const std::pair<int, std::string> answers[] = {
        {404, "{}"}, {500, "{}"}, {200, "not json"}, {200, R"({"version":"five"})"}};
    for (const auto& [status, body] : answers) {
        serve_json("/velmor/update.json", body, status);
        const auto reply = check();
        ASSERT_FALSE(reply.has_value()) << body;
        EXPECT_TRUE(reply.error().starts_with("تعذّر فحص التحديثات: ")) << reply.error();
    }
}

// Each body breaks one limit of the manifest reader: nesting depth, unique keys, nothing after the
// closing brace, and 4194304 bytes, which 5 MiB of spaces exceed even though they are only
// whitespace.
TEST_F(UpdateCheckTest, AHostileManifestFailsTheCheckAlone) {
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    // Left without its closing brace so that one case can append a repeated `k0` and the last
    // check can close it as it is.
    std::string many_keys = R"({"version":"9.0.0","url":"https://127.0.0.1/p","signature":"s")";
    for (int key = 0; key < 80'000; ++key) {
        many_keys += ",\"k" + std::to_string(key) + "\":1";
    }
    // The NUL is added as a char because a string literal starting with it would be read as empty,
    // and the junk would be lost.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"version":"9.0.0","platforms":{"x":)" + deep + "}}",
         "the update manifest is not valid: recursion limit exceeded"},
        {many_keys + R"(,"k0":2})", "the update manifest is not valid: duplicate field `k0`"},
        {manifest("9.0.0") + '\0' + "junk",
         "the update manifest is not valid: trailing characters"},
        {manifest("9.0.0") + std::string(5 * 1024 * 1024, ' '),
         "the body is larger than 4194304 bytes"},
    };
    for (const auto& [body, error] : cases) {
        serve_json("/velmor/update.json", body);
        EXPECT_EQ(check().error(), "تعذّر فحص التحديثات: " + error);
    }
    // With distinct keys the same manifest, under 1 MB, is accepted: many unknown fields alone are
    // no error.
    serve_json("/velmor/update.json", many_keys + "}");
    EXPECT_EQ(check().value()["version"], "9.0.0");
}

TEST_F(UpdateCheckTest, AnUnreachableEndpointFailsTheCheck) {
    settings.update.endpoint = "https://127.0.0.1:1/velmor/update.json";
    const auto reply = check();
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().starts_with("تعذّر فحص التحديثات: error sending request for url ("))
        << reply.error();
}

// Placeholders are filled in both plain and percent-encoded:
// `{{target}}-{{arch}}-%7B%7Bbundle_type%7D%7D` becomes linux-x86_64-tar.
TEST_F(UpdateCheckTest, TheEnvironmentOverrideReplacesTheEndpoint) {
    serve_json("/other.json", manifest("0.9.0"));
    home.set("VELMOR_UPDATE_URL", front.url("/other.json?v={{current_version}}&t={{target}}-"
                                            "{{arch}}-%7B%7Bbundle_type%7D%7D"));
    EXPECT_EQ(check().value()["version"], "0.9.0");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/other.json?v=0.5.0&t=linux-x86_64-tar");
}

TEST_F(UpdateCheckTest, ABadOverrideIsRefusedBeforeAnyRequest) {
    home.set("VELMOR_UPDATE_URL", "not a url");
    // The second check() runs only if the expectation fails, since gtest evaluates the message
    // only then.
    EXPECT_TRUE(check().error().starts_with("رابط تحديث غير صالح: ")) << check().error();
    home.set("VELMOR_UPDATE_URL", server.url("/velmor/update.json"));
    EXPECT_EQ(check().error(),
              "The configured updater endpoint must use a secure protocol like `https`.");
    EXPECT_EQ(server.request_count(), 0u);
}

// The redirect target holds a valid newer manifest, so following it would make the check succeed.
// The failure and the zero count together show that it was not fetched.
TEST_F(UpdateCheckTest, ARedirectToPlainHttpIsNotFollowed) {
    serve_json("/plain.json", manifest("0.9.0"));
    server.route("/velmor/update.json",
                 Route{.status = 302, .location = server.url("/plain.json")});
    EXPECT_TRUE(check().error().starts_with("تعذّر فحص التحديثات: ")) << check().error();
    EXPECT_EQ(server.request_count("/plain.json"), 0u);
}

} // namespace
} // namespace velmor::testing
