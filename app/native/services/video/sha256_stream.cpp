/*
 * Wraps libsodium's incremental SHA-256: construction starts the state, pieces go in by order, and
 * finishing closes it, so each object yields one digest.
 */
#include "app/native/services/video/sha256_stream.hpp"

#include <array>

namespace velmor::services {

Sha256Stream::Sha256Stream() {
    crypto_hash_sha256_init(&state_);
}

void Sha256Stream::add(std::string_view piece) {
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(piece.data()),
                              piece.size());
}

std::string Sha256Stream::finish() {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state_, digest.data());
    // Two digits for each of the 32 bytes plus the terminating zero that sodium_bin2hex writes,
    // which the returned string leaves out.
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

} // namespace velmor::services
