/*
 * Checks the argument lists built for ffprobe and ffmpeg without starting either program. Request
 * headers are first split into a header text and a user agent, which then go into the probe and
 * DASH commands; the merge command takes local playlists instead. Order matters throughout,
 * because ffmpeg applies input options to the next input only. Some tests compare exact lists, and
 * one walks over every kind of command to check the rules they share.
 */
#include "engine/media/ffmpeg/ffmpeg_args.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(DashRequestArgs, SplitsTheUserAgentFromTheOtherHeaders) {
    struct Case {
        HeaderList headers;
        std::string header_text;
        std::optional<std::string> user_agent;
    };
    // In the third case the name is matched without regard to case, so "user-AGENT" becomes the
    // user agent, and the later "User-Agent" stays in the text as an ordinary header. The last
    // case shows that the whole name must match, not just its beginning. Each header in the text
    // ends with its own CRLF.
    const Case cases[] = {
        {{}, "", std::nullopt},
        {{{"Cookie", "a=1"}, {"User-Agent", "X"}}, "Cookie: a=1\r\n", "X"},
        {{{"user-AGENT", "first"}, {"Referer", "r"}, {"User-Agent", "second"}},
         "Referer: r\r\nUser-Agent: second\r\n",
         "first"},
        {{{"User-Agent-X", "v"}}, "User-Agent-X: v\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto http = dash_request_args(c.headers);
        EXPECT_EQ(http.header_text, c.header_text);
        EXPECT_EQ(http.user_agent, c.user_agent);
    }
}

TEST(FfmpegArguments, ProbeAndDashRunReadOnlyOverTheWeb) {
    const FfmpegHttpArgs http{"Cookie: a=1\r\n", "X"};
    // The headers and the whitelist stand before the address, since they have to be in force when
    // it is opened. The probe takes its address as the last argument, without "-i".
    EXPECT_THAT(probe_arguments("http://h/m.mpd", http),
                ElementsAre("-v", "error", "-show_streams", "-of", "json", "-headers",
                            "Cookie: a=1\r\n", "-user_agent", "X", "-protocol_whitelist",
                            "http,https,tcp,tls,httpproxy", "http://h/m.mpd"));
    // Empty headers leave out both options instead of passing empty values, and the missing audio
    // stream adds no second "-map".
    EXPECT_THAT(dash_arguments("http://h/m.mpd", {}, {7, std::nullopt}, "/d/v.mp4.part"),
                ElementsAre("-y", "-hide_banner", "-loglevel", "error", "-nostats", "-progress",
                            "pipe:1", "-protocol_whitelist", "http,https,tcp,tls,httpproxy", "-i",
                            "http://h/m.mpd", "-map", "0:7", "-c", "copy", "-movflags",
                            "+faststart", "-f", "mp4", "/d/v.mp4.part"));
    const auto both = dash_arguments("http://h/m.mpd", http, {1, 2}, "/d/v.mp4.part");
    // Skips the seven leading arguments, "-y" to "pipe:1", which the list above already checks.
    // The eleven that follow end with the second "-map", which shows that the audio stream is
    // mapped too.
    EXPECT_THAT(std::vector(both.begin() + 7, both.begin() + 18),
                ElementsAre("-headers", "Cookie: a=1\r\n", "-user_agent", "X",
                            "-protocol_whitelist", "http,https,tcp,tls,httpproxy", "-i",
                            "http://h/m.mpd", "-map", "0:1", "-map"));
    // With no stream chosen there is no "-map" at all, which leaves the choice to ffmpeg.
    const auto neither = dash_arguments("http://h/m.mpd", {}, {}, "/d/v.mp4.part");
    EXPECT_EQ(std::ranges::count(neither, "-map"), 0);
}

TEST(FfmpegArguments, MergeReadsOnlyLocalFilesAndMapsTracks) {
    // With one track, both video and audio are taken from input 0. The question mark makes a map
    // optional, so a track without sound or without picture does not fail the merge.
    const std::vector<std::string> one = {"-y",
                                          "-hide_banner",
                                          "-loglevel",
                                          "error",
                                          "-allowed_extensions",
                                          "ALL",
                                          "-protocol_whitelist",
                                          "file,crypto",
                                          "-i",
                                          "/w/t0/index.m3u8",
                                          "-map",
                                          "0:v?",
                                          "-map",
                                          "0:a?",
                                          "-c",
                                          "copy",
                                          "-movflags",
                                          "+faststart",
                                          "-f",
                                          "mp4",
                                          "/w/v.mp4.part"};
    EXPECT_THAT(merge_arguments({"/w/t0/index.m3u8"}, "/w/v.mp4.part", {}), ElementsAreArray(one));

    const auto two = merge_arguments({"/w/t0/index.m3u8", "/w/t1/index.m3u8"}, "/w/v.mp4.part",
                                     {.extension_picky = true});
    // Each input brings eight arguments of its own, two times eight plus the four of the maps
    // makes the twenty compared here. The options are repeated because those before the first "-i"
    // do not reach the second. Video comes from the first track and audio from the second.
    EXPECT_THAT(std::vector(two.begin() + 4, two.begin() + 24),
                ElementsAre("-allowed_extensions", "ALL", "-extension_picky", "0",
                            "-protocol_whitelist", "file,crypto", "-i", "/w/t0/index.m3u8",
                            "-allowed_extensions", "ALL", "-extension_picky", "0",
                            "-protocol_whitelist", "file,crypto", "-i", "/w/t1/index.m3u8", "-map",
                            "0:v?", "-map", "1:a?"));
}

// What every command must hold, whatever options it gains: each input (every "-i", or the
// address that ends a probe) is read under the whitelist given since the input before it,
// local paths are absolute, and the output comes last.
TEST(FfmpegArguments, EveryInputIsWhitelistedAndEveryLocalPathAbsolute) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::string whitelist;
        bool local_inputs;
        std::optional<std::string> output;
    };
    const std::string web = "http,https,tcp,tls,httpproxy";
    const std::string local = "file,crypto";
    const FfmpegHttpArgs http{"Cookie: a=1\r\n", "X"};
    const auto cwd = std::filesystem::current_path();
    // The cases mix relative and absolute paths, one and two inputs, and an output that begins
    // with "-", which ffmpeg would read as an option if it were passed on as given.
    const Case cases[] = {
        {"probe", probe_arguments("http://h/m.mpd", http), web, false, std::nullopt},
        {"dash without streams", dash_arguments("http://h/m.mpd", {}, {}, "v.mp4.part"), web, false,
         (cwd / "v.mp4.part").string()},
        {"dash with both streams", dash_arguments("http://h/m.mpd", http, {1, 2}, "/d/v.mp4.part"),
         web, false, "/d/v.mp4.part"},
        {"merge of one relative track", merge_arguments({"t0/index.m3u8"}, "-v.mp4.part", {}),
         local, true, (cwd / "-v.mp4.part").string()},
        {"merge of two tracks",
         merge_arguments({"/w/t0/index.m3u8", "t1/index.m3u8"}, "/w/v.mp4.part",
                         {.extension_picky = true}),
         local, true, "/w/v.mp4.part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& command = c.command;
        bool whitelisted = false;
        std::size_t inputs = 0;
        // Stopping one short keeps command[n + 1] in range, and writing it as a sum avoids the
        // wrap that size() - 1 would have for an empty command.
        for (std::size_t n = 0; n + 1 < command.size(); ++n) {
            if (command[n] == "-protocol_whitelist") {
                EXPECT_EQ(command[n + 1], c.whitelist);
                whitelisted = true;
            } else if (command[n] == "-i") {
                EXPECT_TRUE(whitelisted) << command[n + 1];
                // A web address read as a path is not absolute, so the one comparison covers both
                // kinds: local inputs must be made absolute, and addresses must not be turned into
                // paths.
                EXPECT_EQ(std::filesystem::path(command[n + 1]).is_absolute(), c.local_inputs)
                    << command[n + 1];
                // Each input uses up its whitelist. In the merge of two tracks the flag is set,
                // used and cleared twice; a single whitelist in front of both would fail at the
                // second "-i".
                whitelisted = false;
                ++inputs;
            }
        }
        if (c.output) {
            EXPECT_GT(inputs, 0u);
            EXPECT_EQ(command.back(), *c.output);
            // The format has to be named because ffmpeg cannot tell it from a file name that ends
            // in ".part".
            EXPECT_THAT(std::vector(command.end() - 3, command.end() - 1),
                        ElementsAre("-f", "mp4"));
        } else {
            EXPECT_EQ(inputs, 0u);
            // No "-i" has cleared the flag, so a whitelist seen anywhere in the loop stands before
            // the address at the end.
            EXPECT_TRUE(whitelisted) << "the probed address";
            EXPECT_EQ(command.back(), "http://h/m.mpd");
        }
    }
}

TEST(FfmpegArguments, LocalPathsAreMadeAbsolute) {
    // A leading "-" could be taken for an option and the text before ":" for a protocol. An
    // absolute path begins with the root and avoids both.
    const auto command = merge_arguments({"t0/index.m3u8"}, "-v:x.mp4.part", {});
    const auto cwd = std::filesystem::current_path();
    // Index 9 is the input path: four general arguments, two for the extensions, two for the
    // whitelist, then "-i" at 8.
    EXPECT_EQ(command[9], (cwd / "t0/index.m3u8").string());
    EXPECT_EQ(command.back(), (cwd / "-v:x.mp4.part").string());
}

} // namespace
} // namespace velmor::engine
