#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace velmor::services {

// Whether `public_key_base64` is the base64 of a minisign public-key file.
bool is_minisign_public_key(const std::string& public_key_base64);

// Checks `file` against a minisign signature. Both texts are given as base64 of the whole
// minisign file (the public-key file and the .minisig file). Every failure text holds the
// word "signature".
std::expected<void, std::string> verify_minisign(const std::filesystem::path& file,
                                                 const std::string& public_key_base64,
                                                 const std::string& signature_base64);

} // namespace velmor::services
