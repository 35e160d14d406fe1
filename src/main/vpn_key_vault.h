// The device's WireGuard private key: made once on first use, kept in the credential
// store under VPN_KEY_NAME as Base64 text, never cached in memory. The page cannot read
// it (it is not one of SECURE_KEYS).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "main/secure_store.h"
#include "platform/credential_store.h"
#include "wg/key.h"

namespace nuvra::main {

inline constexpr std::string_view VPN_KEY_NAME = "nuvra.vpn.wg";

// Where a new key's bytes come from; fails with the generator's text.
using RandomFill = std::function<Status(std::span<std::uint8_t>)>;

Result<CredentialEntry> vpn_key_entry();

// 32 key bytes as standard Base64 with padding (44 characters).
std::string key_base64(std::span<const std::uint8_t, wg::KEY_BYTES> key);

// The stored key, exactly as stored; without a record, a new clamped key, stored first.
// Errors: the store's texts, "chave da VPN corrompida no cofre" (the record is left as
// it is), "gerador do SO: {}". Calls in this process run one at a time, so two first
// uses at once cannot store two different keys.
Result<wg::SecretKey> load_or_create_vpn_key(platform::CredentialStore& store);
Result<wg::SecretKey> load_or_create_vpn_key(platform::CredentialStore& store,
                                             const RandomFill& random);

}  // namespace nuvra::main
