#include "app/native/shell/asset_generator/asset_source.hpp"

#include <algorithm>
#include <brotli/encode.h>
#include <fmt/format.h>
#include <fstream>
#include <sodium.h>
#include <sstream>
#include <vector>

namespace velmor::shell {
namespace {

namespace fs = std::filesystem;

struct PageFile {
    std::string key;
    std::string bytes;
};

std::expected<std::string, std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (!in || !(bytes << in.rdbuf() || in.peek() == std::ifstream::traits_type::eof())) {
        return std::unexpected(fmt::format("cannot read {}", path.string()));
    }
    return bytes.str();
}

std::expected<void, std::string> add_file(std::vector<PageFile>& files, std::string key,
                                          const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    files.push_back({std::move(key), std::move(*bytes)});
    return {};
}

std::expected<std::vector<PageFile>, std::string>
collect_files(const fs::path& folder, const std::vector<fs::path>& extra_files) {
    std::vector<PageFile> files;
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            const auto relative = entry.path().lexically_relative(folder).generic_string();
            if (auto added = add_file(files, "/" + relative, entry.path()); !added) {
                return std::unexpected(added.error());
            }
        }
    }
    for (const auto& path : extra_files) {
        if (auto added = add_file(files, "/" + path.filename().string(), path); !added) {
            return std::unexpected(added.error());
        }
    }
    std::ranges::sort(files, {}, &PageFile::key);
    const auto twice = std::ranges::adjacent_find(files, {}, &PageFile::key);
    if (twice != files.end()) {
        return std::unexpected(fmt::format("two files for {}", twice->key));
    }
    return files;
}

std::expected<std::string, std::string> compress(const PageFile& file) {
    std::string out(BrotliEncoderMaxCompressedSize(file.bytes.size()), '\0');
    std::size_t size = out.size();
    const auto* input = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               file.bytes.size(), input, &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        return std::unexpected(fmt::format("cannot compress {}", file.key));
    }
    out.resize(size);
    return out;
}

std::string script_hash(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const auto variant = sodium_base64_VARIANT_ORIGINAL;
    std::string encoded(sodium_base64_ENCODED_LEN(sizeof digest, variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), digest, sizeof digest, variant);
    encoded.resize(encoded.find('\0'));
    return "'sha256-" + encoded + "'";
}

// A C++ string literal of arbitrary bytes.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) {
            out += fmt::format("\\{:03o}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"sv";
}

std::string byte_array(std::size_t index, std::string_view bytes) {
    std::string out = fmt::format("const unsigned char stored_{}[] = {{", index);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += fmt::format("{}{}", i % 24 == 0 ? "\n    " : "",
                           static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
        out += ',';
    }
    return out + "\n};\n";
}

} // namespace

std::expected<std::string, std::string>
generate_asset_source(const fs::path& folder, const std::vector<fs::path>& extra_files,
                      const std::string& function_name) {
    if (sodium_init() < 0) {
        return std::unexpected("libsodium does not start");
    }
    auto files = collect_files(folder, extra_files);
    if (!files) {
        return std::unexpected(files.error());
    }
    std::string arrays;
    std::string entries;
    std::string hashes;
    for (std::size_t i = 0; i < files->size(); ++i) {
        const auto& file = (*files)[i];
        auto stored = compress(file);
        if (!stored) {
            return std::unexpected(stored.error());
        }
        arrays += byte_array(i, *stored);
        entries += fmt::format("    {{{}, {{stored_{}, {}}}, {}}},\n", literal(file.key), i,
                               stored->size(), file.bytes.size());
        if (file.key == "/app.js") {
            hashes += fmt::format("    {},\n", literal(script_hash(file.bytes)));
        }
    }
    return fmt::format(R"(// Generated by asset_table_generator; do not edit.
#include "app/native/shell/asset_data.hpp"

namespace velmor::shell {{
namespace {{

using namespace std::string_view_literals;

{}
const AssetEntry entries[] = {{
{}    {{}},
}};

const std::string_view script_hashes[] = {{
{}    {{}},
}};

}} // namespace

const AssetData& {}() {{
    static const AssetData data{{std::span(entries, std::size(entries) - 1),
                                 std::span(script_hashes, std::size(script_hashes) - 1)}};
    return data;
}}

}} // namespace velmor::shell
)",
                       arrays, entries, hashes, function_name);
}

} // namespace velmor::shell
