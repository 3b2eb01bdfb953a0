#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace velmor::shell {

// One page file as the build stores it: its key ("/" and its path in the page folder), its
// bytes as one Brotli stream, and its size once decoded.
struct AssetEntry {
    std::string_view key;
    std::span<const unsigned char> stored;
    std::size_t size = 0;
};

// What the build generates from a page folder: the entries sorted by key, and the CSP
// script sources of the table (the SHA-256 of "/app.js").
struct AssetData {
    std::span<const AssetEntry> entries;
    std::span<const std::string_view> script_hashes;
};

// The program's page, generated from app/ui.
const AssetData& page_assets();

} // namespace velmor::shell
