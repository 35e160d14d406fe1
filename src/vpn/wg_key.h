// WireGuard keys as configuration texts carry them: 44 characters of standard Base64.
#pragma once

#include <string_view>

#include "base/result.h"
#include "wg/key.h"

namespace nuvra::vpn {

// Trims `text` and decodes it strictly. Errors: "chave base64 inválida: {decoder's text}",
// "chave com {n} bytes (esperado 32)". The result is a SecretKey for every kind of key so
// that private and preshared keys are wiped wherever they travel.
Result<wg::SecretKey> decode_wg_key(std::string_view text);

}  // namespace nuvra::vpn
