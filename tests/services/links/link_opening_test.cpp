/*
 * Tests which addresses may be opened and how they reach the system's opener. link_is_allowed()
 * compares the raw text of an address with a list of prefixes and refuses certain characters;
 * open_link() starts xdg-open just for an address that passes. StubPrograms stands in for the
 * programs on PATH and records their arguments, so it has to be set up before a link is opened.
 */
#include "app/native/services/app_services.hpp"
#include "app/native/services/links/link_opening.hpp"
#include "tests/support/stub_programs.hpp"

#include <gtest/gtest.h>

namespace velmor::testing {
namespace {

const std::vector<std::string> prefixes = {
    "https://tobri.dev/",
    "https://play.google.com/store/apps/details?id=dev.tobri.",
    "https://chromewebstore.google.com/",
    "https://microsoftedge.microsoft.com/",
};

services::ServiceSettings settings_with_prefixes() {
    services::ServiceSettings settings = services::built_in_settings();
    settings.link_prefixes = prefixes;
    return settings;
}

struct LinkCase {
    std::string url;
    bool allowed;
};

TEST(LinkOpening, AllowsOnlyTheListedPrefixesWithoutUnsafeCharacters) {
    // The match is on exact text, with no parsing: upper case in the scheme or host fails, and so
    // does a Play address with hl ahead of id, though a store would read both orders alike. The
    // last case gives its length of 21, as the string would otherwise end at the NUL and become an
    // allowed address.
    const LinkCase cases[] = {
        {"https://tobri.dev/", true},
        {"https://tobri.dev/games/", true},
        {"https://tobri.dev/a%20b", true},
        {"https://play.google.com/store/apps/details?id=dev.tobri.mirvale", true},
        {"https://play.google.com/store/apps/details?id=dev.tobri.mirvale&hl=ar", true},
        {"https://chromewebstore.google.com/detail/x", true},
        {"https://microsoftedge.microsoft.com/addons/x", true},
        {"", false},
        {"https://tobri.dev", false},
        {"HTTPS://tobri.dev/", false},
        {"https://TOBRI.dev/", false},
        {"http://tobri.dev/", false},
        {"https://tobri.dev.evil.example/", false},
        {"https://play.google.com/store/apps/details?id=com.other", false},
        {"https://play.google.com/store/apps/details?hl=ar&id=dev.tobri.mirvale", false},
        {"https://tobri.dev/a b", false},
        {"https://tobri.dev/\n", false},
        {"https://tobri.dev/a\"b", false},
        {"https://tobri.dev/a\tb", false},
        {"https://tobri.dev/a\rb", false},
        {std::string("https://tobri.dev/a\0b", 21), false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(services::link_is_allowed(url, prefixes), allowed) << url;
    }
}

TEST(LinkOpening, HandsAnAllowedAddressToXdgOpenAsOneArgument) {
    StubPrograms stubs;
    stubs.add("xdg-open");
    services::AppServices services(settings_with_prefixes());

    // The address carries characters that a shell would act on. It must arrive unchanged as a
    // single argument, which holds only while no shell takes part in starting xdg-open.
    const std::string url = "https://tobri.dev/games/?q=$(id);x&y=`id`";
    ASSERT_TRUE(services.open_link(url).has_value());
    EXPECT_EQ(stubs.arguments_of("xdg-open"), std::vector<std::string>{url});
}

TEST(LinkOpening, RefusesWithoutStartingAnything) {
    StubPrograms stubs;
    stubs.add("xdg-open");
    services::AppServices services(settings_with_prefixes());

    // The stub is there to be found, so a start would have been recorded; its absence shows that
    // the refusal came first.
    const auto reply = services.open_link("https://evil.example/");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "رابط غير مسموح");
    EXPECT_FALSE(stubs.ran("xdg-open"));
}

TEST(LinkOpening, ReportsTheSystemErrorWhenNoOpenerExists) {
    StubPrograms stubs; // PATH holds only the empty stub folder
    // The address is allowed, so the error comes from the attempt to start the opener: error 2 is
    // ENOENT, as the search of PATH finds no xdg-open.
    const auto opened = services::open_link("https://tobri.dev/", prefixes);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
}

TEST(LinkOpening, BuiltInPrefixesCoverTheMakerAndTheStores) {
    // The shipped list is tested here, not the test's own copy above, so the two can differ
    // without this being noticed elsewhere.
    const auto settings = services::built_in_settings();
    EXPECT_TRUE(services::link_is_allowed("https://tobri.dev/velmor/", settings.link_prefixes));
    EXPECT_TRUE(services::link_is_allowed(
        "https://play.google.com/store/apps/details?id=dev.tobri.sorvik", settings.link_prefixes));
    EXPECT_FALSE(services::link_is_allowed("https://example.com/", settings.link_prefixes));
}

} // namespace
} // namespace velmor::testing
