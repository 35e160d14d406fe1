/*
 * Formats the SHA-256 digest of the exact text bytes, Base64-encoded, as a quoted CSP hash source.
 */
#include "webview/assets/embed/hash_source.h"

#include <openssl/sha.h>

#include <array>

#include "base/base64.h"

namespace nuvra::webview::embed {

std::string sha256_hash_source(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  // Nothing is trimmed or normalized, so any whitespace change in the text changes the result.
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return "'sha256-" + encode_base64(std::span<const std::uint8_t>(digest)) + "'";
}

}  // namespace nuvra::webview::embed
