/*
 * Verifies a file against a detached minisign signature with libsodium. Both texts are decoded in
 * two layers: the whole text from base64 into lines, then the payload lines into fixed-size
 * fields. verify_minisign starts libsodium, parses key and signature, compares their ids, rebuilds
 * the signed message from the file and checks two Ed25519 signatures. The first covers that
 * message, the second covers the first signature plus the trusted comment. The helpers answer
 * failure with an empty optional or false, and verify_minisign picks the text for it.
 */
#include "app/native/services/update/minisign.hpp"

#include "platform/file.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <sodium.h>
#include <string_view>
#include <vector>

namespace velmor::services {
namespace {

constexpr std::size_t key_id_size = 8;
constexpr std::size_t read_block = 64 * 1024;
// The trailing space belongs to the prefix: "trusted comment: v1" must leave "v1", because the
// global signature is checked over exactly the text after it.
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Payload of 42 bytes without its two leading algorithm letters, which need no field because only
// "Ed" is accepted.
struct PublicKey {
    std::array<unsigned char, key_id_size> id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// `signature` covers the file's message; `global_signature` covers `signature` followed by
// `trusted_comment`. `prehashed` is true for the letters "ED" and false for "Ed".
struct Signature {
    bool prehashed = false;
    std::array<unsigned char, key_id_size> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    // One byte more, so that the buffer is never null, even for empty text.
    std::vector<unsigned char> bytes(text.size() + 1);
    std::size_t length = 0;
    // Whitespace is skipped, so wrapped base64 and a final newline decode. With a null end pointer
    // libsodium refuses text that it cannot consume to the end.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": the final
// newline adds no empty line, and empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The decoded lines of a minisign file given as base64.
std::optional<std::vector<std::string>> decoded_lines(const std::string& base64) {
    const auto file = from_base64(base64);
    if (!file) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (const auto line : lines_of({reinterpret_cast<const char*>(file->data()), file->size()})) {
        // The views point into `file`, which dies with this function, so each line is copied.
        lines.emplace_back(line);
    }
    return lines;
}

std::optional<PublicKey> read_public_key(const std::string& base64) {
    const auto lines = decoded_lines(base64);
    if (!lines || lines->size() < 2) {
        return std::nullopt;
    }
    const auto bytes = from_base64((*lines)[1]);
    // The exact size, 2 + 8 + 32 = 42 bytes, is tested before the letters are read and keeps both
    // copies below in bounds.
    if (!bytes || bytes->size() != 2 + key_id_size + crypto_sign_PUBLICKEYBYTES ||
        (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::nullopt;
    }
    PublicKey key;
    std::copy_n(bytes->begin() + 2, key_id_size, key.id.begin());
    std::copy_n(bytes->begin() + 2 + key_id_size, key.key.size(), key.key.begin());
    return key;
}

std::optional<Signature> read_signature(const std::string& base64) {
    const auto lines = decoded_lines(base64);
    if (!lines || lines->size() < 4 || !(*lines)[2].starts_with(trusted_prefix)) {
        return std::nullopt;
    }
    const auto main = from_base64((*lines)[1]);
    const auto global = from_base64((*lines)[3]);
    // The main payload is 2 + 8 + 64 = 74 bytes and the global one 64. The size tests come first,
    // so the letters are read only from a payload of full length.
    if (!main || main->size() != 2 + key_id_size + crypto_sign_BYTES || !global ||
        global->size() != crypto_sign_BYTES || (*main)[0] != 'E' ||
        ((*main)[1] != 'd' && (*main)[1] != 'D')) {
        return std::nullopt;
    }
    Signature signature;
    signature.prehashed = (*main)[1] == 'D';
    std::copy_n(main->begin() + 2, key_id_size, signature.key_id.begin());
    std::copy_n(main->begin() + 2 + key_id_size, crypto_sign_BYTES, signature.signature.begin());
    signature.trusted_comment = (*lines)[2].substr(trusted_prefix.size());
    std::copy(global->begin(), global->end(), signature.global_signature.begin());
    return signature;
}

// What the signature covers: the file's BLAKE2b-512, or the file itself for the legacy form.
std::optional<std::vector<unsigned char>> signed_message(const std::filesystem::path& path,
                                                         bool prehashed) {
    auto file = platform::File::open(path, platform::OpenMode::read);
    if (!file) {
        return std::nullopt;
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<unsigned char> whole;
    // The offset advances by what was really read, so a short block does no harm; only an empty
    // block ends the loop. With full blocks, a file of 150000 bytes comes as 65536, 65536 and
    // 18928 bytes.
    for (std::uint64_t offset = 0;;) {
        auto block = file->read_at(offset, read_block);
        if (!block) {
            return std::nullopt;
        }
        if (block->empty()) {
            break;
        }
        offset += block->size();
        const auto* bytes = reinterpret_cast<const unsigned char*>(block->data());
        if (prehashed) {
            crypto_generichash_update(&state, bytes, block->size());
        } else {
            // The legacy form signs the file itself and the verify call takes one contiguous
            // message, so the whole file is gathered in memory. The prehashed form holds one block
            // at a time.
            whole.insert(whole.end(), bytes, bytes + block->size());
        }
    }
    if (!prehashed) {
        return whole;
    }
    std::vector<unsigned char> digest(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

// `signature` must point to crypto_sign_BYTES readable bytes, since no length is passed along.
bool verifies(const unsigned char* signature, const std::vector<unsigned char>& message,
              const PublicKey& key) {
    return crypto_sign_verify_detached(signature, message.data(), message.size(), key.key.data()) ==
           0;
}

std::unexpected<std::string> failure(std::string_view text) {
    return std::unexpected(std::string(text));
}

} // namespace

// Tests the form only: both base64 layers, the length and the letters. Whether the key fits a
// given signature shows in verify_minisign.
bool is_minisign_public_key(const std::string& public_key_base64) {
    return read_public_key(public_key_base64).has_value();
}

std::expected<void, std::string> verify_minisign(const std::filesystem::path& file,
                                                 const std::string& public_key_base64,
                                                 const std::string& signature_base64) {
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) {
        return failure("the signature cannot be checked: the crypto library did not start");
    }
    const auto key = read_public_key(public_key_base64);
    if (!key) {
        return failure("the public key for the update signature is not valid");
    }
    const auto signature = read_signature(signature_base64);
    if (!signature) {
        return failure("the update signature is not a valid minisign signature");
    }
    // The id is no proof, only a label. Comparing it first gives a wrong key its own message and
    // saves reading the package.
    if (signature->key_id != key->id) {
        return failure("the update signature was made with another key");
    }
    const auto message = signed_message(file, signature->prehashed);
    if (!message) {
        return failure("the signature cannot be checked: the package cannot be read");
    }
    if (!verifies(signature->signature.data(), *message, *key)) {
        return failure("the update signature does not match the package");
    }
    // This rebuilds the second signed message: the 64 signature bytes, then the comment without
    // its prefix. It ties the comment to this very signature, so a comment taken from another
    // signature fails.
    std::vector<unsigned char> global(signature->signature.begin(), signature->signature.end());
    global.insert(global.end(), signature->trusted_comment.begin(),
                  signature->trusted_comment.end());
    if (!verifies(signature->global_signature.data(), global, *key)) {
        return failure("the trusted comment of the update signature does not verify");
    }
    return {};
}

} // namespace velmor::services
