/*
 * Checks how a fetch command line turns into FetchArgs or an error text. Each test passes its
 * words through `parse`, then compares fields or the exact message. Between them the tests pin the
 * defaults, every option given together, and one message for each kind of wrong input.
 */
#include "bench/fetch_args.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace velmor::bench {
namespace {

// Gives the words a vector to live in for the length of the call, so a test can write them as a
// braced list.
std::expected<FetchArgs, std::string> parse(std::vector<std::string_view> words) {
    return parse_fetch_args(words);
}

TEST(FetchArgs, DirIsANewDownloadThatPicksItsName) {
    const auto args = parse({"http://127.0.0.1/a.bin", "--dir", "/tmp/x"});
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->url, "http://127.0.0.1/a.bin");
    EXPECT_EQ(args->target, "/tmp/x");
    EXPECT_TRUE(args->pick_name);
    // This and the next two lines pin the defaults, as no option here sets them: 8 connections, a
    // limit of 0 and pieces of at least 1048576 bytes.
    EXPECT_EQ(args->connections, 8u);
    EXPECT_EQ(args->limit, 0u);
    EXPECT_EQ(args->min_piece, 1024u * 1024u);
    EXPECT_EQ(args->kind, FetchKind::file);
}

TEST(FetchArgs, OutKeepsItsPathAndReadsEveryOption) {
    // The URL comes last here and first in the test above, so its place among the options must not
    // matter.
    const auto args = parse({"--out", "/tmp/f.mp4", "--connections", "3", "--limit", "10485760",
                             "--min-piece", "65536", "--kind", "hls", "http://127.0.0.1/i.m3u8"});
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->target, "/tmp/f.mp4");
    EXPECT_FALSE(args->pick_name);
    EXPECT_EQ(args->connections, 3u);
    EXPECT_EQ(args->limit, 10485760u);
    EXPECT_EQ(args->min_piece, 65536u);
    EXPECT_EQ(args->kind, FetchKind::hls);
}

TEST(FetchArgs, RejectsIncompleteOrContradictoryArguments) {
    // "8x" shows that a number must use up its whole word, where a prefix parse would accept 8.
    // "-1" must be refused and not wrap round to a huge unsigned limit.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
        {{"--dir", "/tmp"}, "missing URL"},
        {{"http://h/a"}, "give --dir or --out"},
        {{"http://h/a", "--dir", "/tmp", "--out", "/tmp/a"}, "give only one of --dir and --out"},
        {{"http://h/a", "--dir"}, "--dir needs a value"},
        {{"http://h/a", "--dir", "/tmp", "--connections", "8x"},
         "--connections needs a whole number, not \"8x\""},
        {{"http://h/a", "--dir", "/tmp", "--limit", "-1"},
         "--limit needs a whole number, not \"-1\""},
        {{"http://h/a", "--dir", "/tmp", "--kind", "ftp"}, "unknown --kind \"ftp\""},
        {{"http://h/a", "--dir", "/tmp", "--fast", "1"}, "unknown option \"--fast\""},
        {{"http://h/a", "http://h/b", "--dir", "/tmp"}, "unexpected argument \"http://h/b\""},
    };
    for (const auto& [words, message] : cases) {
        const auto args = parse(words);
        ASSERT_FALSE(args) << message;
        EXPECT_EQ(args.error(), message);
    }
}

} // namespace
} // namespace velmor::bench
