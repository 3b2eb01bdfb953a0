/*
 * Generates short HLS and DASH streams with ffmpeg, keeps them beside the running test program,
 * and helps tests to serve a folder or inspect a file with ffprobe. The first call of
 * media_fixtures in a process goes to build_fixtures, which reuses a finished folder or fills a
 * scratch folder and renames it into place. Each HLS command line joins the inputs and encoders
 * from sources with the muxer options from hls_output, which must come last because they end in
 * the output path.
 */
#include "tests/support/media_fixtures.hpp"

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "tests/support/file_text.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

namespace velmor::testing {
namespace {

namespace fs = std::filesystem;

// Names the finished folder. An existing folder of this name is reused without a look at its
// content, so a change in make_fixtures takes effect in an old build folder only under a new name.
constexpr const char* fixture_version = "media-fixtures-1";

fs::path tool(const std::string& name) {
    const auto path = platform::environment_variable("PATH").value_or("/usr/bin");
    // Folders are tried in search order and the first executable match wins.
    for (const auto& folder : platform::split_search_path(path)) {
        if (platform::is_executable_file(fs::path(folder) / name)) {
            return fs::path(folder) / name;
        }
    }
    throw std::runtime_error(name + " is not installed");
}

std::string run(const std::string& name, const std::vector<std::string>& arguments) {
    const auto output = platform::run_process(tool(name), arguments, {});
    if (!output || !*output || (*output)->exit_code != 0) {
        throw std::runtime_error(name + " failed: " + (output && *output ? (*output)->err : ""));
    }
    return (*output)->out;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// At the source's 10 frames a second, a key frame at least every 10 frames means one each second.
// Segments are cut at key frames, so the 1-second segments that hls_output asks for depend on
// this.
const std::vector<std::string> video_encoding = {"-c:v",      "libx264", "-preset",
                                                 "ultrafast", "-g",      "10"};
const std::vector<std::string> audio_encoding = {"-c:a", "aac", "-b:a", "32k"};

std::vector<std::string> sources(bool video, bool audio, const std::string& size = "160x120") {
    std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error"};
    if (video) {
        arguments = joined(arguments, {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=10"});
    }
    if (audio) {
        arguments =
            joined(arguments, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050"});
    }
    // Placed after the inputs, this limits the output; the generated inputs would otherwise run on
    // without end.
    arguments = joined(arguments, {"-t", "4"});
    if (video) {
        arguments = joined(arguments, video_encoding);
    }
    if (audio) {
        arguments = joined(arguments, audio_encoding);
    }
    return arguments;
}

std::vector<std::string> hls_output(const fs::path& folder, const std::string& segment_pattern) {
    // ffmpeg does not create the folder for its segments, so it must exist before the command
    // runs.
    fs::create_directories(folder);
    return {"-f",
            "hls",
            "-hls_time",
            "1",
            "-hls_playlist_type",
            "vod",
            "-hls_segment_filename",
            (folder / segment_pattern).string(),
            (folder / "index.m3u8").string()};
}

void make_fixtures(const fs::path& root) {
    run("ffmpeg", joined(sources(true, true), hls_output(root / "plain", "s%d.ts")));
    run("ffmpeg", joined(sources(true, false), hls_output(root / "low", "s%d.ts")));
    run("ffmpeg",
        joined(joined(sources(true, false, "320x240"),
                      {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4"}),
               hls_output(root / "high", "s%d.m4s")));
    run("ffmpeg", joined(sources(false, true), hls_output(root / "audio", "a%d.aac")));

    fs::create_directories(root / "aes");
    // AES-128 needs a key of exactly 16 bytes, which is the length of this text.
    write_file(root / "aes" / "enc.key", "0123456789abcdef");
    // The first line is the key address written into the playlist, relative so that a client looks
    // for it next to index.m3u8. The second is the path from which ffmpeg reads the key. The file
    // itself lies outside aes/, so serving that folder does not include it.
    write_file(root / "aes.keyinfo", "enc.key\n" + (root / "aes" / "enc.key").string() + "\n");
    run("ffmpeg",
        joined(joined(sources(true, true), {"-hls_key_info_file", (root / "aes.keyinfo").string()}),
               hls_output(root / "aes", "s%d.ts")));

    fs::create_directories(root / "dash");
    run("ffmpeg", joined(sources(true, true), {"-f", "dash", "-seg_duration", "1",
                                               (root / "dash" / "manifest.mpd").string()}));
}

fs::path build_fixtures() {
    const auto folder = platform::running_program_path().value().parent_path() / fixture_version;
    if (fs::is_directory(folder)) {
        return folder;
    }
    // The scratch folder is a sibling of the final one, which keeps the rename within one file
    // system. mkdtemp overwrites the X characters in `pattern` with the name it chose.
    std::string pattern = (folder.string() + ".tmp-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    const fs::path scratch = pattern;
    make_fixtures(scratch);
    std::error_code error;
    // The rename makes the full set appear in one step, so other test programs see either no
    // folder or a complete one. It fails when a filled folder already stands there, and that one
    // is then used.
    fs::rename(scratch, folder, error);
    if (error) {
        fs::remove_all(scratch); // another test program made them first
    }
    return folder;
}

} // namespace

const fs::path& media_fixtures() {
    // Built on the first call, even when several threads call at once; if building throws, the
    // next call tries again.
    static const fs::path folder = build_fixtures();
    return folder;
}

void serve_folder(TestServer& server, const fs::path& folder, const std::string& prefix) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        Route route;
        route.body = make_body(read_file(entry.path()));
        // The prefix is joined as it stands, so it needs its own closing slash: "/plain/" and
        // s0.ts give "/plain/s0.ts".
        server.route(prefix + entry.path().filename().string(), route);
    }
}

MediaInfo probe_media(const fs::path& file) {
    const auto document = nlohmann::json::parse(
        run("ffprobe", {"-v", "error", "-show_entries", "format=duration:stream=codec_type", "-of",
                        "json", file.string()}));
    MediaInfo info;
    // ffprobe writes the duration as a JSON string, hence the conversion; a missing entry makes
    // at() throw.
    info.duration = std::stod(document.at("format").at("duration").get<std::string>());
    for (const auto& stream : document.at("streams")) {
        info.streams.push_back(stream.at("codec_type").get<std::string>());
    }
    return info;
}

} // namespace velmor::testing
