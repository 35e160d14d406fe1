#include "webview/assets/embed/hash_source.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>

namespace nuvra::webview::embed {

std::string sha256_hash_source(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  // Base64 of 32 bytes is 44 characters; EVP_EncodeBlock adds a terminating NUL.
  std::array<unsigned char, 45> base64{};
  const int length = EVP_EncodeBlock(base64.data(), digest.data(), digest.size());
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), length) + "'";
}

}  // namespace nuvra::webview::embed
