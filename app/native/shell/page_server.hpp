#pragma once

#include "app/native/shell/asset_table.hpp"
#include "platform/desktop/web_window.hpp"

#include <string_view>

namespace velmor::shell {

// The answer to one request of the page's origin: the asset whose key is the path ("/"
// meaning the start page) with its content type, the content-security policy and
// nosniff; 404 for any other path.
platform::desktop::PageResponse serve_page(const AssetTable& assets, std::string_view path);

// The content type of a page file by its extension.
std::string_view content_type_of(std::string_view key);

} // namespace velmor::shell
