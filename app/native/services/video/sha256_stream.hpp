#pragma once

#include <sodium.h>
#include <string>
#include <string_view>

namespace velmor::services {

// SHA-256 of data fed piece by piece.
class Sha256Stream {
  public:
    Sha256Stream();
    void add(std::string_view piece);
    // 64 lower-case hexadecimal digits.
    std::string finish();

  private:
    crypto_hash_sha256_state state_{};
};

} // namespace velmor::services
