/*
 * Reads Minisign key and signature texts into fixed-size byte arrays and checks a signature with
 * Ed25519 through libsodium. The public key is the second line's Base64; the signature text has
 * four lines: untrusted comment, signature, trusted comment, global signature. FileDigest hashes a
 * file piece by piece with BLAKE2b at 64 bytes. verify needs the key ids to match, the global
 * signature over signature bytes plus trusted comment, and then the signature over the given
 * message.
 */
#include "update/minisign.h"

#include <algorithm>
#include <vector>

#include "base/base64.h"
#include "base/text.h"
#include "platform/sodium_init.h"

namespace nuvra::update::minisign {
namespace {

constexpr std::string_view UNTRUSTED_LABEL = "untrusted comment: ";
constexpr std::string_view TRUSTED_LABEL = "trusted comment: ";
// 2-byte algorithm tag, 8-byte key id and 32-byte Ed25519 key: 42 bytes; a signature is 2 + 8 + 64
// = 74.
constexpr std::size_t KEY_BYTES = 2 + 8 + crypto_sign_ed25519_PUBLICKEYBYTES;
constexpr std::size_t SIGNATURE_BYTES = 2 + 8 + crypto_sign_ed25519_BYTES;

// The text's lines without their "\n" or "\r\n" ends; a last line without its "\n" also
// loses a "\r" at its end, which a file written with "\r\n" ends keeps when it was cut
// after the "\r".
std::vector<std::string_view> minisign_lines(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  // Only the last line is trimmed here; earlier lines have their ends removed by split_lines.
  if (!lines.empty() && lines.back().ends_with('\r')) lines.back().remove_suffix(1);
  return lines;
}

std::optional<std::string> decode_exact(std::string_view text, std::size_t size) {
  auto bytes = decode_base64_text(text);
  // A wrong decoded length is refused, which guarantees copy_bytes below has enough bytes to read.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(bytes).value();
}

template <std::size_t N>
void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to) {
  // Reads exactly N bytes from `from` without a length check; callers pass slices of texts whose
  // length decode_exact has fixed.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view text) {
  const auto lines = minisign_lines(text);
  // The first line, the comment, is not read; only the second line carries the key.
  if (lines.size() < 2) return std::nullopt;
  const auto bytes = decode_exact(lines[1], KEY_BYTES);
  if (!bytes || !bytes->starts_with("Ed")) return std::nullopt;
  PublicKey key;
  copy_bytes(std::string_view(*bytes).substr(2, 8), key.key_id);
  copy_bytes(std::string_view(*bytes).substr(10), key.key);
  return key;
}

std::optional<Signature> parse_signature(std::string_view text) {
  const auto lines = minisign_lines(text);
  // The untrusted and trusted labels are both required, in lines one and three.
  if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED_LABEL) ||
      !lines[2].starts_with(TRUSTED_LABEL)) {
    return std::nullopt;
  }
  const auto signature_bytes = decode_exact(lines[1], SIGNATURE_BYTES);
  const auto global_bytes = decode_exact(lines[3], crypto_sign_ed25519_BYTES);
  if (!signature_bytes || !global_bytes) return std::nullopt;
  Signature signature;
  const std::string_view tag = std::string_view(*signature_bytes).substr(0, 2);
  // "ED" marks the prehashed algorithm and "Ed" the legacy one; any other tag is refused.
  if (tag == "ED") {
    signature.algorithm = Algorithm::prehashed;
  } else if (tag == "Ed") {
    signature.algorithm = Algorithm::legacy;
  } else {
    return std::nullopt;
  }
  copy_bytes(std::string_view(*signature_bytes).substr(2, 8), signature.key_id);
  copy_bytes(std::string_view(*signature_bytes).substr(10), signature.signature);
  signature.trusted_comment = std::string(lines[2].substr(TRUSTED_LABEL.size()));
  copy_bytes(std::string_view(*global_bytes), signature.global_signature);
  return signature;
}

FileDigest::FileDigest() {
  platform::ensure_sodium_ready();
  // Full-length BLAKE2b with no key.
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void FileDigest::update(std::span<const std::uint8_t> piece) {
  crypto_generichash_update(&state_, piece.data(), piece.size());
}

Digest FileDigest::finish() {
  Digest digest;
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

bool verify(const PublicKey& key, const Signature& signature,
            std::span<const std::uint8_t> message) {
  platform::ensure_sodium_ready();
  // A mismatched key id ends the check before any signature work.
  if (key.key_id != signature.key_id) return false;
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  // The global signature covers the 64 signature bytes followed by the trusted comment, so an
  // altered comment fails here.
  if (crypto_sign_ed25519_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                          signed_comment.size(), key.key.data()) != 0) {
    return false;
  }
  // Both signatures must pass; the message is checked exactly as the caller passes it.
  return crypto_sign_ed25519_verify_detached(signature.signature.data(), message.data(),
                                             message.size(), key.key.data()) == 0;
}

}  // namespace nuvra::update::minisign
