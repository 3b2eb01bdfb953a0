#pragma once

#include "tests/support/file_text.hpp"
#include "tests/support/test_server.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace velmor::testing {

inline constexpr double fixture_seconds = 4.0;

// Media made with ffmpeg from 4 s of testsrc and a sine tone, once per build folder:
//   plain/  HLS, MPEG-TS segments with video and audio (index.m3u8, s0.ts …)
//   low/    HLS, MPEG-TS video 160x120;  high/  HLS, fMP4 video 320x240 (init.mp4, s0.m4s …)
//   audio/  HLS, AAC audio (a0.aac …)
//   aes/    as plain/, segments encrypted with AES-128 (key enc.key)
//   dash/   DASH with video and audio (manifest.mpd)
const std::filesystem::path& media_fixtures();

// Serves every file of `folder` at `prefix` followed by its name.
void serve_folder(TestServer& server, const std::filesystem::path& folder,
                  const std::string& prefix);

struct MediaInfo {
    double duration = 0.0;
    std::vector<std::string> streams; // codec types in stream order
};

// What ffprobe finds in a media file.
MediaInfo probe_media(const std::filesystem::path& file);

} // namespace velmor::testing
