/*
 * Serves the page's files from a sorted table of Brotli streams. A lookup finds the entry, then
 * decodes it into a new string. The object holds just a pointer to the table, which must outlive
 * it.
 */
#include "app/native/shell/asset_table.hpp"

#include <algorithm>
#include <brotli/decode.h>

namespace velmor::shell {
namespace {

std::optional<std::string> decode(const AssetEntry& entry) {
    std::string bytes(entry.size, '\0');
    std::size_t size = bytes.size();
    const auto result = BrotliDecoderDecompress(entry.stored.size(), entry.stored.data(), &size,
                                                reinterpret_cast<uint8_t*>(bytes.data()));
    // A stream that decodes to fewer bytes than declared counts as a failure too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
    const auto entries = data_->entries;
    // The binary search relies on the entries being sorted by key; it stops at the first key not
    // below the wanted one, hence the equality test.
    const auto found = std::ranges::lower_bound(entries, key, {}, &AssetEntry::key);
    if (found == entries.end() || found->key != key) {
        return nullptr;
    }
    return &*found;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
    const auto* entry = find(key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return decode(*entry);
}

std::vector<std::pair<std::string, std::string>> AssetTable::all() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : data_->entries) {
        // A failed decode gives empty bytes here, whereas get() returns none.
        files.emplace_back(std::string(entry.key), decode(entry).value_or(std::string()));
    }
    return files;
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view key) const {
    if (find(key) == nullptr || !key.ends_with(".html")) {
        return {};
    }
    return {data_->script_hashes.begin(), data_->script_hashes.end()};
}

} // namespace velmor::shell
