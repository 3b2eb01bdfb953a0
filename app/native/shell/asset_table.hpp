#pragma once

#include "app/native/shell/asset_data.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::shell {

// The page's files as the program carries them. Keys match whole and case-sensitively;
// every read decodes the stored stream afresh and nothing is cached.
class AssetTable {
  public:
    explicit AssetTable(const AssetData& data) : data_(&data) {}

    // The file's bytes, or none when no entry has exactly this key.
    std::optional<std::string> get(std::string_view key) const;
    // Every entry's key and bytes, in key order.
    std::vector<std::pair<std::string, std::string>> all() const;
    // The CSP sources of a page: the table's script hashes for an HTML page of the
    // table (the page has no inline scripts or styles of its own), none for other keys.
    std::vector<std::string> csp_hashes(std::string_view key) const;

  private:
    const AssetEntry* find(std::string_view key) const;

    const AssetData* data_;
};

} // namespace velmor::shell
