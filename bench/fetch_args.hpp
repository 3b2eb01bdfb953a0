#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace velmor::bench {

enum class FetchKind { file, hls, dash };

// What one run of velmor-fetch downloads, and where.
struct FetchArgs {
    std::string url;
    std::filesystem::path target;
    // --dir: a new download that names its file; --out: one that already has its output.
    bool pick_name = false;
    std::uint64_t connections = 8;
    std::uint64_t limit = 0;
    // The smallest piece a connection takes, as the download manager sets it.
    std::uint64_t min_piece = 1024 * 1024;
    FetchKind kind = FetchKind::file;
};

inline constexpr std::string_view fetch_usage =
    "usage: velmor-fetch URL (--dir DIR | --out FILE) [--connections N] "
    "[--limit BYTES_PER_SEC] [--min-piece BYTES] [--kind file|hls|dash]";

// Reads the arguments after the program name; the error names what is wrong.
std::expected<FetchArgs, std::string> parse_fetch_args(std::span<const std::string_view> args);

} // namespace velmor::bench
