/*
 * Compares the exact text normalized_web_url returns for pasted addresses: http and https ones
 * come back normalized and percent-encoded, others unchanged.
 */
#include "engine/http/client/url.hpp"

#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

TEST(NormalizedWebUrl, WritesAddressesAsTheUrlStandardDoes) {
    struct Case {
        const char* pasted;
        const char* sent;
    };
    // Port 80 is dropped for http and 443 for https, while 8080 stays. An existing %20 is kept
    // rather than encoded again as %2520.
    const Case cases[] = {
        {"http://EXAMPLE.Test:80/a b\\c.bin?q=x y", "http://example.test/a%20b/c.bin?q=x%20y"},
        {"HTTPS://H.test:443/p", "https://h.test/p"},
        {"http://h.test:8080\\p", "http://h.test:8080/p"},
        {"http://h.test/\"<>`{}?\"<>'", "http://h.test/%22%3C%3E%60%7B%7D?%22%3C%3E%27"},
        {"http://h.test/\xC3\xA9t\xC3\xA9", "http://h.test/%C3%A9t%C3%A9"},
        {"http://h.test/already%20encoded", "http://h.test/already%20encoded"},
        {"ftp://H.test/a b", "ftp://H.test/a b"},
        {"not a url", "not a url"},
    };
    for (const auto& [pasted, sent] : cases) {
        EXPECT_EQ(normalized_web_url(pasted), sent) << pasted;
    }
}

} // namespace
} // namespace velmor::engine
