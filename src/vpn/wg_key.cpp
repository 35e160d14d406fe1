/*
 * Trims and Base64-decodes a key text, builds a SecretKey only from exactly wg::KEY_BYTES bytes,
 * and wipes the decoded buffer before returning.
 */
#include "vpn/wg_key.h"

#include <string>

#include "base/base64.h"
#include "base/text.h"
#include "platform/secret_wipe.h"

namespace nuvra::vpn {

Result<wg::SecretKey> decode_wg_key(std::string_view text) {
  auto decoded = decode_base64(trim_unicode_white_space(text));
  if (!decoded) return Error{"chave base64 inválida: " + decoded.error()};
  std::vector<std::uint8_t>& bytes = decoded.value();
  Result<wg::SecretKey> key =
      Error{"chave com " + std::to_string(bytes.size()) + " bytes (esperado 32)"};
  if (bytes.size() == wg::KEY_BYTES) {
    key = wg::SecretKey(std::span<const std::uint8_t, wg::KEY_BYTES>(bytes.data(), wg::KEY_BYTES));
  }
  // This runs on both outcomes, so the plain decoded copy never outlives the call.
  platform::wipe_secret(bytes.data(), bytes.size());
  return key;
}

}  // namespace nuvra::vpn
