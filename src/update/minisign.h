// Minisign public keys and signatures, read and checked with libsodium.
//
// A signature file is four lines: an untrusted comment; Base64 of the algorithm tag, the
// 8-byte key id and the 64-byte Ed25519 signature; "trusted comment: " and the trusted
// comment; Base64 of the 64-byte global signature over signature ‖ trusted comment. The
// tag "ED" signs the BLAKE2b-512 digest of the file (minisign's default), "Ed" (legacy)
// the file itself. A public key text is a comment line, then Base64 of "Ed", key id, key.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuvra::update::minisign {

enum class Algorithm { prehashed, legacy };

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_ed25519_PUBLICKEYBYTES> key{};
};

struct Signature {
  Algorithm algorithm = Algorithm::prehashed;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_ed25519_BYTES> signature{};
  std::string trusted_comment;  // without the "trusted comment: " label
  std::array<std::uint8_t, crypto_sign_ed25519_BYTES> global_signature{};
};

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

// Nothing when the text is not a Minisign public key.
std::optional<PublicKey> parse_public_key(std::string_view text);
// Nothing when the text is not a Minisign signature file or names another algorithm.
std::optional<Signature> parse_signature(std::string_view text);

// BLAKE2b-512 of a file fed piece by piece, for the prehashed algorithm.
class FileDigest {
 public:
  FileDigest();
  void update(std::span<const std::uint8_t> piece);
  Digest finish();

 private:
  crypto_generichash_state state_;
};

// True when the key ids match, the global signature covers the trusted comment, and the
// signature covers `message`: the file's digest for the prehashed algorithm, the whole
// file for the legacy one.
bool verify(const PublicKey& key, const Signature& signature,
            std::span<const std::uint8_t> message);

}  // namespace nuvra::update::minisign
