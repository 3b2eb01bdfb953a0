/*
 * Checks the text side of HLS: attribute lists are parsed, a master playlist is reduced to one
 * variant with optional audio, and a media playlist is rewritten to local names plus a list of
 * fetch jobs. Most checks are tables of playlist text and expected result, where a failure is
 * compared by its message through error_of. The rewrite table feeds a parameterised test, so each
 * row runs as a test of its own, named by test_name. Two further tests feed very long playlists
 * made by repeated_lines, and the last table covers url_extension.
 */
#include "engine/media/hls/hls_attributes.hpp"
#include "engine/media/hls/hls_rewrite.hpp"
#include "engine/media/hls/hls_variant.hpp"

#include <cctype>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace velmor::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The text must be a valid address, because the parse result is dereferenced without a check.
Url url(const char* text) {
    return *Url::parse(text);
}

// A success gives "(no error)", so comparing it with an expected message fails with readable text
// instead of reading an error that is not there.
std::string error_of(const auto& result) {
    return result ? std::string("(no error)") : result.error().alternate();
}

TEST(HlsAttributes, ParsesQuotedAndPlainValues) {
    // The space before B is not part of its name, the comma inside the quotes does not split the
    // value, and C is dropped because it has no equals sign.
    EXPECT_THAT(parse_attribute_list("A=1, B=\"x,y\",C"),
                ElementsAre(Pair("A", "1"), Pair("B", "x,y")));
    // A quote that is never closed takes the rest of the text as its value.
    EXPECT_THAT(parse_attribute_list("URI=\"open"), ElementsAre(Pair("URI", "open")));
    // Spaces are trimmed around a name but kept in a plain value, so " K = v " gives "K" and " v
    // ". Empty items between commas vanish, while a quoted empty value stays.
    EXPECT_THAT(parse_attribute_list(" K = v ,,,L=\"\""),
                ElementsAre(Pair("K", " v "), Pair("L", "")));
    EXPECT_THAT(parse_attribute_list("novalue"), ElementsAre());

    // Lookup ignores case and takes the first match: asking for "URI" finds the earlier "uri" and
    // gives "first", not "second".
    const auto list = parse_attribute_list("uri=\"first\",URI=\"second\",TYPE=AUDIO");
    EXPECT_EQ(attribute_value(list, "URI"), "first");
    EXPECT_EQ(attribute_value(list, "type"), "AUDIO");
    EXPECT_EQ(attribute_value(list, "GROUP-ID"), std::nullopt);
    EXPECT_TRUE(has_uri_attribute(list));
    EXPECT_FALSE(has_uri_attribute(parse_attribute_list("TYPE=AUDIO")));
}

TEST(HlsVariantChoice, PicksTheHighestBandwidthAndItsAudio) {
    struct Case {
        const char* name;
        std::string master;
        std::string variant; // empty: the choice fails
        std::string audio;   // empty: no audio
    };
    // In the equal-bandwidth row mid.m3u8 and other.m3u8 both have 2400000, and the earlier one
    // wins. In the malformed row 12x counts as 0 and +1 is read as 1, so the second variant wins;
    // were both 0, the first would. The tag with bandwidth 9 loses to the one with 1 because no
    // playlist line follows it. Group names and DEFAULT=YES are compared with case, unlike
    // attribute names.
    const Case cases[] = {
        {"highest bandwidth, first of equals",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=2400000,RESOLUTION=1280x720\nmid.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=2400000\nother.m3u8\n",
         "http://h.example/v/mid.m3u8", ""},
        {"malformed bandwidth counts as 0",
         "#EXT-X-STREAM-INF:BANDWIDTH=12x\nfirst.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=+1\nsecond."
         "m3u8\n",
         "http://h.example/v/second.m3u8", ""},
        {"tag followed only by comments is skipped",
         "#EXT-X-STREAM-INF:BANDWIDTH=1\nok.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=9\n# gone\n\n",
         "http://h.example/v/ok.m3u8", ""},
        {"default rendition of the group",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",URI=\"a1.m3u8\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",DEFAULT=YES,URI=\"a2.m3u8\"\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=5,AUDIO=\"aud\"\nv.m3u8\n",
         "http://h.example/v/v.m3u8", "http://h.example/v/a2.m3u8"},
        {"lower-case yes is no default",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",URI=\"a1.m3u8\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",DEFAULT=yes,URI=\"a2.m3u8\"\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=5,AUDIO=\"aud\"\nv.m3u8\n",
         "http://h.example/v/v.m3u8", "http://h.example/v/a1.m3u8"},
        {"other group, other type or no URI give no audio",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"AUD\",URI=\"a1.m3u8\"\n"
         "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"aud\",URI=\"s.m3u8\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",DEFAULT=YES\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=5,AUDIO=\"aud\"\nv.m3u8\n",
         "http://h.example/v/v.m3u8", ""},
        {"audio that is not http is dropped",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",URI=\"file:///etc/passwd\"\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=5,AUDIO=\"aud\"\nv.m3u8\n",
         "http://h.example/v/v.m3u8", ""},
        {"absolute and relative addresses",
         "#EXT-X-STREAM-INF:BANDWIDTH=5\nhttps://cdn.example/x/v.m3u8?t=1\n",
         "https://cdn.example/x/v.m3u8?t=1", ""},
        {"no usable variant", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=5\n#EXT-X-ENDLIST\n", "", ""},
    };
    const Url master = url("http://h.example/v/master.m3u8?sig=1");
    for (const auto& c : cases) {
        const auto variant = pick_hls_variant(c.master, master);
        if (c.variant.empty()) {
            EXPECT_EQ(error_of(variant), "القائمة الرئيسية بلا جودات") << c.name;
            continue;
        }
        ASSERT_TRUE(variant) << c.name << ": " << error_of(variant);
        EXPECT_EQ(variant->playlist.text(), c.variant) << c.name;
        EXPECT_EQ(variant->audio ? variant->audio->text() : "", c.audio) << c.name;
    }
}

// A variant with another scheme fails the whole choice, whereas audio with another scheme is
// dropped and the video is kept, as the table above shows. A download can go on without separate
// audio but not without its variant.
TEST(HlsVariantChoice, RefusesAVariantThatIsNotHttp) {
    const auto variant = pick_hls_variant("#EXT-X-STREAM-INF:BANDWIDTH=5\nfile:///etc/passwd\n",
                                          url("http://h.example/master.m3u8"));
    EXPECT_EQ(error_of(variant), "Unsupported URL scheme");
}

// One row of the rewrite table. An empty jobs list marks a row that must fail, which is
// unambiguous because a playlist without segments is itself refused, so a success has at least one
// job.
struct RewriteCase {
    const char* name;
    std::string playlist;
    std::string local; // the expected local playlist, or the expected error
    std::vector<std::pair<std::string, std::string>> jobs = {};
};

// GoogleTest calls this when it prints a parameter. Without it the struct would be shown as raw
// bytes.
void PrintTo(const RewriteCase& c, std::ostream* out) {
    *out << c.name;
}

// A case's words joined in camel case, as a test name may hold letters and digits only.
std::string test_name(std::string_view words) {
    // For example, "AES-128 key" becomes "AES128Key": the hyphen and the space are dropped, and
    // each makes the next character start a word. Row names must still differ after this, since
    // GoogleTest requires unique names within a suite.
    std::string name;
    bool word_start = true;
    for (const char c : words) {
        // The cast matters because the character functions are undefined for negative values,
        // which a plain char can hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            word_start = true;
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        word_start = false;
    }
    return name;
}

class HlsRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(HlsRewrite, GivesTheLocalPlaylistAndItsJobs) {
    const auto& c = GetParam();
    const auto result =
        rewrite_media_playlist(c.playlist, url("http://h.example/v/index.m3u8"), "/work/t0");
    if (c.jobs.empty()) {
        EXPECT_EQ(error_of(result), c.local);
        return;
    }
    ASSERT_TRUE(result) << error_of(result);
    EXPECT_EQ(result->text, c.local);
    // Jobs become pairs of strings so that one comparison covers address, path and order; the
    // order is that of the playlist's lines.
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const auto& job : result->jobs) {
        jobs.emplace_back(job.url, job.path.string());
    }
    EXPECT_EQ(jobs, c.jobs);
}

const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n";

// Segments, keys and initialisation sections are numbered separately, each from 0, so a second key
// after one segment is key1.key and the next segment s00001. Extensions are lower-cased, and a
// missing, long or odd one becomes .ts: seg1.TS, seg2 and seg3.mpegts all end in .ts, while
// seg4.m4s keeps its own. Key and map tags are rebuilt from checked attributes instead of copied,
// so a second uri cannot reach the local playlist. A quoted KEYFORMAT is written even if the input
// had none around it. Without EXT-X-ENDLIST the playlist counts as live and is refused.
INSTANTIATE_TEST_SUITE_P(
    Playlists, HlsRewrite,
    ::testing::Values(
        RewriteCase{"segment names and extensions",
                    head +
                        "#EXTINF:4,\na/seg1.TS?x=1\n#EXTINF:4,\nb/seg2\n#EXTINF:4,\nc/seg3.mpegts\n"
                        "#EXTINF:4,\nd/seg4.m4s\n#EXTINF:4,\n/e/seg5.x\"y\n#EXT-X-ENDLIST\n",
                    head + "#EXTINF:4,\ns00000.ts\n#EXTINF:4,\ns00001.ts\n#EXTINF:4,\ns00002.ts\n"
                           "#EXTINF:4,\ns00003.m4s\n#EXTINF:4,\ns00004.ts\n#EXT-X-ENDLIST\n",
                    {{"http://h.example/v/a/seg1.TS?x=1", "/work/t0/s00000.ts"},
                     {"http://h.example/v/b/seg2", "/work/t0/s00001.ts"},
                     {"http://h.example/v/c/seg3.mpegts", "/work/t0/s00002.ts"},
                     {"http://h.example/v/d/seg4.m4s", "/work/t0/s00003.m4s"},
                     {"http://h.example/e/seg5.x\"y", "/work/t0/s00004.ts"}}},
        RewriteCase{"carriage returns and spaces are trimmed",
                    "  #EXTM3U\r\n#EXTINF:4,\r\n  seg.ts  \r\n\r\n#EXT-X-ENDLIST\r\n",
                    "#EXTM3U\n#EXTINF:4,\ns00000.ts\n\n#EXT-X-ENDLIST\n",
                    {{"http://h.example/v/seg.ts", "/work/t0/s00000.ts"}}},
        RewriteCase{
            "AES-128 key keeps its checked attributes in order",
            "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x0123456789abcdef0123456789ABCDEF,"
            "KEYFORMATVERSIONS=\"1\",KEYFORMAT=identity,uri=\"file:///etc/passwd\"\n"
            "#EXTINF:4,\ns.ts\n#EXT-X-KEY:METHOD=AES-128,URI=\"k2.bin\"\n#EXTINF:4,\nt.ts\n"
            "#EXT-X-ENDLIST\n",
            "#EXT-X-KEY:METHOD=AES-128,URI=\"key0.key\",IV=0x0123456789abcdef0123456789ABCDEF,"
            "KEYFORMAT=\"identity\"\n#EXTINF:4,\ns00000.ts\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"key1.key\"\n#EXTINF:4,\ns00001.ts\n"
            "#EXT-X-ENDLIST\n",
            {{"http://h.example/v/k.bin", "/work/t0/key0.key"},
             {"http://h.example/v/s.ts", "/work/t0/s00000.ts"},
             {"http://h.example/v/k2.bin", "/work/t0/key1.key"},
             {"http://h.example/v/t.ts", "/work/t0/s00001.ts"}}},
        RewriteCase{"method NONE is rebuilt without its other attributes",
                    "#EXT-X-KEY:METHOD=NONE,URI=\"file:///etc/passwd\"\ns.ts\n#EXT-X-ENDLIST",
                    "#EXT-X-KEY:METHOD=NONE\ns00000.ts\n#EXT-X-ENDLIST\n",
                    {{"http://h.example/v/s.ts", "/work/t0/s00000.ts"}}},
        RewriteCase{
            "initialisation section keeps only its local URI",
            "#EXT-X-MAP:URI=\"i.mp4\",X=1\ns.m4s\n#EXT-X-MAP:URI=\"j\"\nt.m4s\n#EXT-X-ENDLIST\n",
            "#EXT-X-MAP:URI=\"init0.mp4\"\ns00000.m4s\n#EXT-X-MAP:URI=\"init1.mp4\"\n"
            "s00001.m4s\n#EXT-X-ENDLIST\n",
            {{"http://h.example/v/i.mp4", "/work/t0/init0.mp4"},
             {"http://h.example/v/s.m4s", "/work/t0/s00000.m4s"},
             {"http://h.example/v/j", "/work/t0/init1.mp4"},
             {"http://h.example/v/t.m4s", "/work/t0/s00001.m4s"}}},
        RewriteCase{
            "tags naming other files are left out; a URI twice is fetched twice",
            "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"/etc/passwd\"\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p\"\n"
            "#EXT-X-PROGRAM-DATE-TIME:2024-01-01T00:00:00Z\ns.ts\ns.ts\n#EXT-X-ENDLIST\n",
            "#EXT-X-PROGRAM-DATE-TIME:2024-01-01T00:00:00Z\ns00000.ts\ns00001.ts\n#EXT-X-ENDLIST\n",
            {{"http://h.example/v/s.ts", "/work/t0/s00000.ts"},
             {"http://h.example/v/s.ts", "/work/t0/s00001.ts"}}},
        RewriteCase{"a title that reads like a URI attribute is copied",
                    "#EXTINF:4,source=cam, URI=none\ns.ts\n#EXT-X-ENDLIST\n",
                    "#EXTINF:4,source=cam, URI=none\ns00000.ts\n#EXT-X-ENDLIST\n",
                    {{"http://h.example/v/s.ts", "/work/t0/s00000.ts"}}},
        RewriteCase{"live playlist", "#EXTM3U\n#EXTINF:4,\ns.ts\n",
                    "هذا بث حي، وتحميل البث الحي غير مدعوم بعد"},
        RewriteCase{"byte range line", "#EXT-X-BYTERANGE:100@0\ns.ts\n#EXT-X-ENDLIST\n",
                    "قوائم HLS ذات BYTERANGE غير مدعومة بعد"},
        RewriteCase{"byte range on a map",
                    "#EXT-X-MAP:URI=\"init.m4s\",BYTERANGE=\"9@0\"\ns.ts\n#EXT-X-ENDLIST\n",
                    "قوائم HLS ذات BYTERANGE غير مدعومة بعد"},
        RewriteCase{"sample AES", "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\ns.ts\n#EXT-X-ENDLIST\n",
                    "هذا الفيديو محمي بنظام DRM (SAMPLE-AES، identity)، ولا يمكن تحميله"},
        RewriteCase{
            "AES-128 with another key format",
            "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
            "s.ts\n#EXT-X-ENDLIST\n",
            "هذا الفيديو محمي بنظام DRM (AES-128، com.apple.streamingkeydelivery)، ولا يمكن "
            "تحميله"},
        RewriteCase{"key without URI", "#EXT-X-KEY:METHOD=AES-128\ns.ts\n#EXT-X-ENDLIST\n",
                    "مفتاح بلا URI"},
        RewriteCase{"key with a forged IV",
                    "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=\"0x00,URI=file:///etc/"
                    "passwd\"\ns.ts\n#EXT-X-ENDLIST\n",
                    "قيمة IV غير صالحة: 0x00,URI=file:///etc/passwd"},
        RewriteCase{"map without attributes", "#EXT-X-MAP:\ns.ts\n#EXT-X-ENDLIST\n",
                    "مقطع تهيئة بلا URI"},
        RewriteCase{"map without URI", "#EXT-X-MAP:X=1\ns.ts\n#EXT-X-ENDLIST\n",
                    "مقطع تهيئة بلا URI"},
        RewriteCase{"no segment", "#EXTM3U\n#EXT-X-ENDLIST\n", "قائمة المقاطع فارغة"},
        RewriteCase{"segment that is a local file", "file:///etc/passwd\n#EXT-X-ENDLIST\n",
                    "Unsupported URL scheme"},
        RewriteCase{"key that is not http",
                    "#EXT-X-KEY:METHOD=AES-128,URI=\"ftp://h.example/k\"\ns.ts\n#EXT-X-ENDLIST\n",
                    "Unsupported URL scheme"},
        RewriteCase{"unparsable address", "http://[::1\n#EXT-X-ENDLIST\n", "Bad IPv6 address"}),
    [](const auto& info) { return test_name(info.param.name); });

// `count` copies of `line`, each ended by a line feed.
std::string repeated_lines(std::string_view line, std::size_t count) {
    std::string text;
    // The extra byte per copy is the line feed. Reserving up front avoids repeated growth:
    // 4,000,000 copies of "s" need 8,000,000 bytes.
    text.reserve((line.size() + 1) * count);
    for (std::size_t index = 0; index < count; ++index) {
        text.append(line).push_back('\n');
    }
    return text;
}

TEST(HostilePlaylists, ManyVariantTagsWithoutAPlaylistLineAreReadOnce) {
    const auto master = url("http://h/master.m3u8");
    // None of these 200,000 tags has a playlist line. If each one searched the rest of the text
    // for its own, the work would grow with the square of the count. No time limit is asserted, so
    // such a change would show as a very slow run.
    const auto tags = repeated_lines("#EXT-X-STREAM-INF:BANDWIDTH=1", 200'000);
    EXPECT_EQ(error_of(pick_hls_variant(tags, master)), "القائمة الرئيسية بلا جودات");

    // Every waiting tag takes the same playlist line; the first of the highest wins.
    const auto shared = "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"a.m3u8\"\n"
                        "#EXT-X-STREAM-INF:BANDWIDTH=5,AUDIO=\"a\"\n" +
                        tags + "#EXT-X-STREAM-INF:BANDWIDTH=5,AUDIO=\"b\"\nv.m3u8\n";
    // The first and last tags both have bandwidth 5, and the audio tells which one won: group "a"
    // has a rendition, while group "b" has none and would leave the audio empty.
    const auto variant = pick_hls_variant(shared, master);
    ASSERT_TRUE(variant.has_value()) << error_of(variant);
    EXPECT_EQ(variant->playlist.text(), "http://h/v.m3u8");
    ASSERT_TRUE(variant->audio.has_value());
    EXPECT_EQ(variant->audio->text(), "http://h/a.m3u8");

    // The stop is set before the call, and the text is the one that gave a variant above. The
    // result is then a success holding nothing, so callers must tell a stop from an error and from
    // a choice.
    StopFlag stop;
    stop.set();
    const auto stopped = pick_hls_variant(shared, master, stop);
    ASSERT_TRUE(stopped.has_value()) << error_of(stopped);
    EXPECT_FALSE(stopped->has_value());
}

TEST(HostilePlaylists, MoreSegmentsThanAnyStreamAreRefusedBeforeAnyJob) {
    const auto playlist = url("http://h/v/index.m3u8");
    // 200,001 is the first count above the limit. 4,000,000 shows that the message gives the full
    // number of segments, not the point where the limit was passed.
    for (const std::size_t segments : {200'001u, 4'000'000u}) {
        const auto text = repeated_lines("s", segments) + "#EXT-X-ENDLIST\n";
        EXPECT_EQ(error_of(rewrite_media_playlist(text, playlist, "/work")),
                  fmt::format("قائمة HLS فيها {} مقطع، وهذا أكثر مما يحويه أي بث حقيقي (الحد "
                              "200000 مقطع)",
                              segments));
    }
}

TEST(UrlExtension, TakesShortExtensionsOfTheLastComponent) {
    struct Case {
        const char* url;
        const char* extension;
    };
    // The second argument, "bin", is the fallback when no usable extension is found. The query is
    // ignored, so seg1.TS?x=1.mp4 gives "ts", and a trailing slash does not hide seg.aac. A
    // leading dot starts a name, not an extension. Percent signs are not decoded, so "b%2fc" is
    // refused for its characters, as is a quote. A name ending in a dot gives an empty extension,
    // not the fallback.
    const Case cases[] = {
        {"http://h/v/seg1.TS?x=1.mp4", "ts"},
        {"http://h/v/seg.m4s", "m4s"},
        {"http://h/v/seg.mpegts", "bin"},
        {"http://h/v/seg", "bin"},
        {"http://h/v/seg.", ""},
        {"http://h/v/.hidden", "bin"},
        {"http://h/v/seg.aac/", "aac"},
        {"http://h/v/a.b%2fc", "bin"},
        {"http://h/v/a.x\"y", "bin"},
        {"http://h/", "bin"},
        {"http://h/v/..", "bin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_extension(url(c.url), "bin"), c.extension) << c.url;
    }
}

} // namespace
} // namespace velmor::engine
